// Conversions between GIF pictures and other graphics (bitmaps, icons, animated cursors) and the
// exchange of pictures through the clipboard.
#include <gtest/gtest.h>

#include <memory>

#include "gif/gif_conversions.h"
#include "gif/gif_writer.h"
#include "gif/gifimage.h"
#include "platform/core/error.h"
#include "platform/exchange/clipboard.h"
#include "platform/exchange/clipboard_formats.h"
#include "platform/gfx/animated_cursor.h"
#include "platform/gfx/icon.h"
#include "platform/icon_files.h"
#include "tests/support/gif_bytes.h"

namespace {

// Builds an 8-bit DIB whose 256 palette entries hold i, i/2, 255 and 0 in that field order, and
// whose row bytes, padding included, run i * 7 modulo 256 (byte 37 holds 259, so 3), so that
// neighbouring pixels use different palette entries.
std::unique_ptr<TBitmap> Bitmap8(int32_t width, int32_t height) {
  std::vector<TRGBQuad> palette(256);
  for (int i = 0; i < 256; ++i)
    palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i / 2), 255, 0};
  TDibBits rows(DibStride(width, 8) * static_cast<size_t>(height));
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 7);
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->AssignDib(width, height, 8, palette, std::move(rows));
  return bitmap;
}

// A two-frame picture read from a stream, so that its frames carry compressed data.
void ReadTwoFramePicture(TGIFImage& picture) {
  auto a = Bitmap8(6, 4);
  auto b = Bitmap8(3, 5);
  TGIFImage source;
  source.AppendFrame(a.get());
  source.AppendFrame(b.get());
  TMemoryStream stream;
  source.WriteToStream(stream);
  // The stream is rewound after writing so that reading starts at the GIF header rather than at
  // its end.
  stream.SetPosition(0);
  picture.ReadFromStream(stream);
}

// Pictures of different sizes are never the same; otherwise the first differing pixel, compared as
// PixelAt gives it, ends the check.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x)
      if (a.PixelAt(x, y) != b.PixelAt(x, y)) return false;
  return true;
}

TEST(GifConversions, BitmapsBecomeFrames) {
  TGIFImage picture;
  int changes = 0;
  // The counter shows that one CopyContentsFrom call raises OnChange once, whatever it does to the
  // frames.
  picture.OnChange = [&](TObject*) { ++changes; };
  TBitmap empty;
  // Even an empty bitmap leaves one frame, of width 0, and a GIF87a picture.
  picture.CopyContentsFrom(&empty);
  EXPECT_EQ(picture.FrameCount(), 1);
  EXPECT_EQ(picture.FrameAt(0).FrameWidth(), 0);
  EXPECT_EQ(picture.CurrentFrameIndex, 0);
  EXPECT_EQ(picture.StreamVersion, TGIFStreamVersion::sv87a);
  EXPECT_EQ(changes, 1);

  auto bitmap = Bitmap8(5, 3);
  // The transparent colour becomes the frame's KeyColor and makes the whole picture transparent.
  bitmap->SetTransparentColor(RGBColor(255, 7, 14));
  bitmap->SetTransparent(true);
  picture.CopyContentsFrom(bitmap.get());
  EXPECT_EQ(picture.FrameAt(0).KeyColor, RGBColor(255, 7, 14));
  EXPECT_TRUE(picture.IsTransparent());
  EXPECT_TRUE(SamePixels(picture.FrameAt(0).FrameBitmap(), *bitmap));
  EXPECT_FALSE(picture.FrameAt(0).SharedItem().CompressedData);  // made only when written
}

TEST(GifConversions, IconsAreDrawnOnTheFallbackBackground) {
  TIcon icon;
  icon.LoadFromBytes(icon_files::PlainIcon(0x00FF00));
  TGIFImage picture;
  // AppendFrame(nullptr) adds an empty frame and returns its index, which FrameAt then takes.
  TGIFFrame& frame = picture.FrameAt(picture.AppendFrame(nullptr));
  CopyGraphicIntoFrame(frame, icon);
  ASSERT_TRUE(frame.BitmapCache());
  EXPECT_EQ(frame.BitmapCache()->PixelAt(0, 2), 0xFFFF00FFu);  // masked column
  EXPECT_EQ(frame.BitmapCache()->PixelAt(1, 2), 0xFF00FF00u);
  EXPECT_EQ(frame.KeyColor, kFallbackBackground);
  // The logical screen takes its width from the icon that was drawn into the frame.
  EXPECT_EQ(picture.LogicalScreenWidth(), 4);

  // Written, the fuchsia pixels are the transparent index.
  TMemoryStream stream;
  picture.WriteToStream(stream);
  stream.SetPosition(0);
  TGIFImage reread;
  reread.ReadFromStream(stream);
  // After writing and reading back, the transparent index still maps to the fallback background
  // colour.
  EXPECT_EQ(reread.FrameAt(0).KeyColor, kFallbackBackground);

  // An empty graphic empties the frame.
  TIcon empty;
  // Copying an empty graphic clears both the bitmap cache and the key colour, so the frame is not
  // left with the icon's leftovers.
  CopyGraphicIntoFrame(frame, empty);
  EXPECT_FALSE(frame.BitmapCache());
  EXPECT_EQ(frame.KeyColor, clNone);
}

TEST(GifConversions, AnimatedCursorsBecomeAnimations) {
  TAnimatedCursor cursor;
  const std::vector<Bytes> icons = {icon_files::PlainIcon(0xFF0000),
                                    icon_files::PlainIcon(0x00FF00),
                                    icon_files::PlainIcon(0x0000FF)};
  // The rates 6, 10 and 60 are expected as 100, 166 and 1000 ms, that is rate * 1000 / 60
  // truncated: 10 gives 166.67, kept as 166.
  TMemoryStream file(icon_files::AniFile({icons, {6, 10, 60}, {}}));
  cursor.ReadFromStream(file);
  TGIFImage picture;
  int changes = 0;
  picture.OnChange = [&](TObject*) { ++changes; };
  picture.CopyContentsFrom(&cursor);
  ASSERT_EQ(picture.FrameCount(), 3);
  EXPECT_EQ(picture.FrameAt(0).DelayMs, 100);
  EXPECT_EQ(picture.FrameAt(1).DelayMs, 166);
  EXPECT_EQ(picture.FrameAt(2).DelayMs, 1000);
  EXPECT_EQ(picture.BackgroundColor, clWindow);
  // The picture becomes GIF89a because its frames carry delays, and OnChange fires once for all
  // three frames.
  EXPECT_EQ(picture.StreamVersion, TGIFStreamVersion::sv89a);
  EXPECT_EQ(changes, 1);
  // The third icon is blue, so its opaque pixels read 0xFF0000FF.
  EXPECT_EQ(picture.FrameAt(2).BitmapCache()->PixelAt(1, 1), 0xFF0000FFu);
  EXPECT_EQ(picture.FrameAt(2).KeyColor, kFallbackBackground);

  // Icons are appended as frames too, drawn on the fallback background.
  TIcon icon;
  icon.LoadFromBytes(icons[0]);
  // Appending an icon after the three cursor frames gives it index 3.
  EXPECT_EQ(picture.AppendFrame(&icon), 3);
  EXPECT_EQ(picture.FrameAt(3).BitmapCache()->PixelAt(0, 0), 0xFFFF00FFu);

  // Written and read back: the delays survive in hundredths of a second.
  TMemoryStream stream;
  picture.WriteToStream(stream);
  stream.SetPosition(0);
  TGIFImage reread;
  reread.ReadFromStream(stream);
  ASSERT_EQ(reread.FrameCount(), 4);
  // GIF stores delays in hundredths, so 166 ms is written as 16 and read back as 160.
  EXPECT_EQ(reread.FrameAt(1).DelayMs, 160);
}

TEST(GifConversions, FramesGoIntoBitmapsWithTheirKeyColour) {
  auto bitmap = Bitmap8(4, 4);
  TGIFImage picture;
  picture.AppendFrame(bitmap.get());
  // KeyColor only marks transparency in the bitmap: the pixels stay as they were, and the bitmap's
  // transparent colour is white.
  picture.FrameAt(0).KeyColor = clWhite;
  TBitmap out;
  picture.CopyContentsInto(&out);
  EXPECT_TRUE(SamePixels(out, *bitmap));
  EXPECT_TRUE(out.IsTransparent());
  EXPECT_EQ(ColorToRGB(out.TransparentColor()), clWhite);
}

// A TGIFImage refuses an icon through CopyContentsFrom, although CopyGraphicIntoFrame and
// AppendFrame draw icons into frames; the messages name both classes.
TEST(GifConversions, UnsupportedPartnersAreRefused) {
  TGIFImage picture;
  TIcon icon;
  icon.LoadFromBytes(icon_files::PlainIcon(0x00FF00));
  try {
    picture.CopyContentsFrom(&icon);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TIcon to a TGIFImage");
  }
  TCanvas canvas;
  try {
    picture.CopyContentsInto(&canvas);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TGIFImage to a TCanvas");
  }
}

// ---------------------------------------------------------------------------------------------
// Clipboard

class GifClipboard : public testing::Test {
 protected:
  // Each test starts from a fresh in-process clipboard, so no test sees what an earlier one left
  // there.
  void SetUp() override { Clipboard().SetBackend(std::make_unique<TInProcessClipboard>()); }
  // What TClipboard::Assign does with a picture.
  static void Copy(TGIFImage& picture) {
    TClipboard& clipboard = Clipboard();
    clipboard.Open();
    clipboard.Clear();
    // A format of 0 means the picture gave nothing to copy, so the clipboard is only cleared.
    unsigned format = 0;
    std::vector<uint8_t> data;
    TPaletteHandle palette = nullptr;
    CopyPictureToClipboard(picture, format, data, palette);
    if (format != 0) clipboard.SetAsBytes(format, std::move(data));
    clipboard.Close();
  }
  const unsigned gifFormat_ = RegisterClipboardFormat("GIF Image");
};

TEST_F(GifClipboard, PictureFromAStreamTravelsAsBitmapAndGifData) {
  TGIFImage picture;
  ReadTwoFramePicture(picture);
  Copy(picture);
  const auto gif = Clipboard().GetAsBytes(gifFormat_);
  ASSERT_TRUE(gif);
  TMemoryStream prefixed;
  // The GIF format holds exactly what WriteDataProperty writes: a 4-byte little-endian length,
  // then the stream.
  picture.WriteDataProperty(prefixed);
  EXPECT_TRUE(std::ranges::equal(*gif, prefixed.Bytes()));
  ASSERT_TRUE(Clipboard().HasFormat(CF_DIB));

  // Mark the clipboard bitmap so that it can be told from the decoded frame.
  TBitmap marked;
  // The DIB on the clipboard must first equal the decoded frame; the blue pixel then makes any
  // later copy of it recognisable.
  marked.PasteFromClipboard(CF_DIB, *Clipboard().GetAsBytes(CF_DIB), nullptr);
  ASSERT_TRUE(SamePixels(marked, picture.FrameAt(0).FrameBitmap()));
  marked.Canvas().SetPixel(0, 0, clBlue);
  std::vector<uint8_t> dib;
  unsigned format = 0;
  TPaletteHandle palette = nullptr;
  marked.CopyToClipboard(format, dib, palette);
  Clipboard().Open();
  Clipboard().SetAsBytes(gifFormat_, *gif);
  Clipboard().SetAsBytes(CF_DIB, dib);
  Clipboard().Close();

  TGIFImage pasted;
  // The GIF data wins whatever format is asked for.
  PastePictureFromClipboard(pasted, CF_BITMAP, {}, nullptr);
  ASSERT_EQ(pasted.FrameCount(), 2);
  EXPECT_EQ(pasted.CurrentFrameIndex, 0);
  EXPECT_TRUE(SamePixels(*pasted.FrameAt(0).BitmapCache(), marked));
  EXPECT_EQ(pasted.FrameAt(0).SharedItem().CompressedData->Size(),
            picture.FrameAt(0).SharedItem().CompressedData->Size());
  EXPECT_TRUE(SamePixels(pasted.FrameAt(1).FrameBitmap(), picture.FrameAt(1).FrameBitmap()));
}

TEST_F(GifClipboard, PictureMadeFromABitmapTravelsAsBitmapOnly) {
  auto bitmap = Bitmap8(7, 2);
  TGIFImage picture;
  picture.AppendFrame(bitmap.get());
  Copy(picture);
  // A picture built from a bitmap has no compressed data, so only a DIB is offered.
  EXPECT_FALSE(Clipboard().HasFormat(gifFormat_));
  const auto dib = Clipboard().GetAsBytes(CF_DIB);
  ASSERT_TRUE(dib);

  TGIFImage pasted;
  PastePictureFromClipboard(pasted, CF_DIB, *dib, nullptr);
  ASSERT_EQ(pasted.FrameCount(), 1);
  EXPECT_TRUE(SamePixels(pasted.FrameAt(0).FrameBitmap(), *bitmap));

  TGIFImage empty;
  // Placing junk here first makes it visible whether Copy of an empty picture empties the
  // clipboard.
  Clipboard().SetAsBytes(CF_DIB, {1, 2, 3});
  Copy(empty);  // nothing to give: the clipboard is only emptied
  EXPECT_FALSE(Clipboard().HasFormat(CF_DIB));
}

TEST_F(GifClipboard, ShortOrOverlongGifDataFails) {
  TGIFImage pasted;
  // Two bytes cannot hold the 4-byte length prefix.
  Clipboard().SetAsBytes(gifFormat_, {1, 0});
  EXPECT_THROW(PastePictureFromClipboard(pasted, CF_DIB, {}, nullptr), EReadError);
  // The prefix claims 200 bytes, but only six follow.
  Clipboard().SetAsBytes(gifFormat_, Cat({{200, 0, 0, 0}, Text("GIF89a")}));
  EXPECT_THROW(PastePictureFromClipboard(pasted, CF_DIB, {}, nullptr), EReadError);
  // A length of 2 GB is refused before anything is reserved for it.
  Clipboard().SetAsBytes(gifFormat_, Cat({{0xFF, 0xFF, 0xFF, 0x7F}, Text("GIF89a")}));
  EXPECT_THROW(PastePictureFromClipboard(pasted, CF_DIB, {}, nullptr), EReadError);
  // None of the failed pastes leaves a frame behind.
  EXPECT_EQ(pasted.FrameCount(), 0);
}

TEST_F(GifClipboard, PastedPicturesKeepToThePixelBudget) {
  // A 65535 x 65535 logical screen holding a one-pixel image: the declared area, about 4.29
  // billion pixels, is over the default MaxPixels, so the paste fails.
  const Bytes bomb = Cat({Header(65535, 65535, {0, 0xFFFFFF}), Image(0, 0, 1, 1, {1}), kTrailer});
  const auto length = static_cast<uint32_t>(bomb.size());
  // The stream is short enough for its length to fit in the low two bytes of the little-endian
  // prefix.
  Clipboard().SetAsBytes(
      gifFormat_,
      Cat({{static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), 0, 0}, bomb}));
  TGIFImage pasted;
  EXPECT_THROW(PastePictureFromClipboard(pasted, CF_DIB, {}, nullptr), EInvalidGraphicOperation);
  // A budget of exactly the screen's area lets the same data be pasted.
  pasted.MaxPixels = int64_t{65535} * 65535;
  PastePictureFromClipboard(pasted, CF_DIB, {}, nullptr);
  EXPECT_EQ(pasted.FrameCount(), 1);
}

}  // namespace
