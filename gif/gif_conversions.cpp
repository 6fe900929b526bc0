#include "gif/gif_conversions.h"

#include <algorithm>

#include "gif/gif_messages.h"
#include "platform/exchange/clipboard.h"
#include "platform/exchange/clipboard_formats.h"

namespace {

// The clipboard format of GIF data: a 32-bit little-endian length, then one GIF stream.
unsigned GIFImageFormat() {
  return RegisterClipboardFormat(gif_messages::kClipboardFormatName);
}

}  // namespace

void CopyGraphicIntoFrame(TGIFFrame& frame, TGraphic& source) {
  if (source.IsEmpty()) {
    frame.CopyContentsFrom(nullptr);
    return;
  }
  frame.ResetFrame();
  frame.RenewBitmap();
  TBitmap& cache = *frame.BitmapCache();
  auto* sourceBitmap = dynamic_cast<TBitmap*>(&source);
  try {
    // A bitmap source also carries its pixel format, monochrome included.
    cache.CopyContentsFrom(&source);
  } catch (...) {
    // Icons, cursors and other graphics a bitmap cannot take are drawn instead.
    frame.RenewBitmap();
    TBitmap& drawn = *frame.BitmapCache();
    drawn.Canvas().Brush.Color = kFallbackBackground;
    drawn.SetSize(source.PictureWidth(), source.PictureHeight());
    drawn.Canvas().Draw(0, 0, source);
  }
  if (source.IsTransparent()) {
    // Our canvases are true-colour, so the nearest colour the device shows is the colour itself.
    frame.KeyColor = sourceBitmap != nullptr
                         ? ColorToRGB(sourceBitmap->TransparentColor() & 0x00FFFFFF)
                         : ColorToRGB(frame.BitmapCache()->Canvas().Brush.Color);
  }
  if (frame.OwnerImage != nullptr) frame.OwnerImage->UpdateScreenSize();
}

void CopyAnimatedCursorIntoPicture(TGIFImage& picture, TAnimatedCursor& cursor) {
  picture.ResetPicture();
  picture.BackgroundColor = clWindow;
  for (int i = 0; i < cursor.FrameCount(); ++i) {
    const int index = picture.AppendFrame(&cursor.FrameIcon(i));
    // Jiffies are 1/60 s; delays beyond the 16-bit field are held at its maximum.
    const uint64_t delay = uint64_t{cursor.FrameRate(i)} * 100 / 6;
    picture.FrameAt(index).DelayMs = static_cast<uint16_t>(std::min<uint64_t>(delay, 0xFFFF));
  }
  picture.SignalChange(&picture);
}

void CopyPictureToClipboard(TGIFImage& picture, unsigned& format, std::vector<uint8_t>& data,
                            TPaletteHandle& palette) {
  if (picture.FrameCount() == 0) return;
  picture.FrameAt(0).FrameBitmap().CopyToClipboard(format, data, palette);
  for (int i = 0; i < picture.FrameCount(); ++i) {
    const auto& compressed = picture.FrameAt(i).SharedItem().CompressedData;
    if (!compressed || compressed->Size() == 0) return;  // bitmaps only until written
  }
  TMemoryStream stream;
  WriteGIFStream(picture, stream, true);
  Clipboard().SetAsBytes(GIFImageFormat(), std::move(stream.Storage()));
}

void PastePictureFromClipboard(TGIFImage& picture, unsigned format, std::span<const uint8_t> data,
                               TPaletteHandle palette) {
  TClipboard& clipboard = Clipboard();
  if (std::optional<std::vector<uint8_t>> gif = clipboard.GetAsBytes(GIFImageFormat())) {
    TMemoryStream stream(std::move(*gif));
    const auto length = static_cast<int32_t>(stream.ReadUInt32LE());
    ReadGIFStream(picture, length, stream, false);
    if (picture.FrameCount() == 0) return;
    picture.CurrentFrameIndex = 0;
    if (const std::optional<std::vector<uint8_t>> dib = clipboard.GetAsBytes(CF_DIB)) {
      TGIFFrame& frame = picture.FrameAt(0);
      frame.RenewBitmap();
      frame.BitmapCache()->PasteFromClipboard(CF_DIB, *dib, palette);
    }
    return;
  }
  TBitmap bitmap;
  bitmap.PasteFromClipboard(format, data, palette);
  picture.CopyContentsFrom(&bitmap);
}

// ---------------------------------------------------------------------------------------------
// The clipboard operations of TGIFImage

void TGIFImage::CopyToClipboard(unsigned& format, std::vector<uint8_t>& data,
                                TPaletteHandle& palette) {
  CopyPictureToClipboard(*this, format, data, palette);
}

void TGIFImage::PasteFromClipboard(unsigned format, std::span<const uint8_t> data,
                                   TPaletteHandle palette) {
  PastePictureFromClipboard(*this, format, data, palette);
}
