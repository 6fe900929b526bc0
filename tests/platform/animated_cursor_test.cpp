// Icons (ICO/CUR) and animated cursors (ANI): pixels and masks of every bit depth, the choice
// among several images, rates and sequences, and refusal of malformed files.
#include <gtest/gtest.h>

#include "platform/core/error.h"
#include "platform/gfx/animated_cursor.h"
#include "platform/gfx/icon.h"
#include "platform/icon_files.h"

namespace {

using namespace icon_files;

// Any exception that LoadFromBytes raises passes straight out, and the refusal tests below rely on
// that.
TIcon LoadIcon(const Bytes& file) {
  TIcon icon;
  icon.LoadFromBytes(file);
  return icon;
}

// Each depth builds an 11x5 image whose mask hides the diagonal x == y. A width of 11 makes 1-bit
// rows (11 bits) and 4-bit rows (44 bits) end inside a byte.
TEST(Icon, EveryBitDepthGivesPixelsAndMask) {
  const std::vector<uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456};
  struct Case {
    int bits;
    std::function<uint32_t(int, int)> at;
    std::function<uint32_t(int, int)> expected;  // 0x00RRGGBB
  };
  const auto index = [](int x, int y) { return static_cast<uint32_t>((x + y) % 2); };
  // Cycles through all five palette entries, so depths 4 and 8 also reach 0x123456. For example, x
  // = 2, y = 1 gives (6 + 1) % 5 = 2, which is the entry 0x00FF00.
  const auto index5 = [](int x, int y) { return static_cast<uint32_t>((x * 3 + y) % 5); };
  // Stays within 24 bits over the whole image: the far corner x = 10, y = 4 gives 0xA141E +
  // 0x100000 = 0x1A141E, so the top byte of every input colour is zero.
  const auto rgb = [](int x, int y) { return static_cast<uint32_t>(x * 0x10203 + y * 0x40000); };
  const std::vector<Case> cases = {
      {1, index, [&](int x, int y) { return palette[index(x, y)]; }},
      {4, index5, [&](int x, int y) { return palette[index5(x, y)]; }},
      {8, index5, [&](int x, int y) { return palette[index5(x, y)]; }},
      {24, rgb, rgb},
      {32, rgb, rgb},  // alpha channel all zero: the mask decides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    IconImage image{11, 5, c.bits, palette, c.at, [](int x, int y) { return x == y; }};
    const TIcon icon = LoadIcon(IconFile({image}));
    ASSERT_EQ(icon.Width(), 11);
    ASSERT_EQ(icon.Height(), 5);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 11; ++x) {
        // Pixels and Alpha are read row by row from the top, with 11 entries per row.
        const size_t i = static_cast<size_t>(y * 11 + x);
        EXPECT_EQ(icon.Alpha()[i], x == y ? 0 : 255) << x << "," << y;
        // Only unmasked pixels have their colour checked, and each must come out with 0xFF in the
        // top byte.
        if (x != y) {
          EXPECT_EQ(icon.Pixels()[i], 0xFF000000u | c.expected(x, y)) << x << "," << y;
        }
      }
  }
}

// With a non-zero alpha channel the mask, which is never set here, is not used. Alpha x * 0x7F
// gives 0, 0x7F and 0xFE per column on both rows, while the colour still reads back with a 0xFF
// top byte.
TEST(Icon, AlphaChannelOverridesTheMask) {
  IconImage image{3,
                  2,
                  32,
                  {},
                  [](int x, int) { return static_cast<uint32_t>(x * 0x7F) << 24 | 0xABCDEF; },
                  [](int, int) { return false; }};
  const TIcon icon = LoadIcon(IconFile({image}));
  EXPECT_EQ(std::vector<uint8_t>(icon.Alpha().begin(), icon.Alpha().end()),
            std::vector<uint8_t>({0, 0x7F, 0xFE, 0, 0x7F, 0xFE}));
  EXPECT_EQ(icon.Pixels()[1], 0xFFABCDEFu);
}

// Among a 4x4 bitmap, an 8x8 bitmap and a 16x16 PNG entry, the 8x8 bitmap wins, so PNG entries are
// passed over even when they are larger. A file holding only PNG entries is refused with the
// message shown.
TEST(Icon, LargestBitmapImageIsChosenAndCursorsKeepTheirHotSpot) {
  const auto fill = [](uint32_t v) { return [v](int, int) { return v; }; };
  const IconImage small{4, 4, 24, {}, fill(0x111111), {}};
  const IconImage big{8, 8, 24, {}, fill(0x222222), {}};
  IconImage png = big;
  png.width = png.height = 16;
  png.png = true;
  const TIcon icon = LoadIcon(IconFile({small, png, big}));
  EXPECT_EQ(icon.Width(), 8);
  EXPECT_EQ(icon.Pixels()[0], 0xFF222222u);
  const TIcon cursor = LoadIcon(IconFile({small}, 2));
  // The cursor form of the file reads back the hot spot (3, 5).
  EXPECT_EQ(cursor.HotSpot(), TPoint({3, 5}));
  try {
    LoadIcon(IconFile({png}));
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Icon image has no bitmap image");
  }
}

TEST(Icon, TruncatedAndDamagedFilesAreRefused) {
  const IconImage image{9, 9, 8, {0xFFFFFF}, [](int x, int) { return x % 2; }, {}};
  const Bytes file = IconFile({image});
  // Every strict prefix of the file, the empty one included, must throw.
  for (size_t n = 0; n < file.size(); ++n)
    EXPECT_THROW(LoadIcon(Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(n))),
                 EInvalidGraphic)
        << n;
  Bytes wrongType = file;
  // Byte 2 is the low byte of the ICO header's type field.
  wrongType[2] = 3;
  EXPECT_THROW(LoadIcon(wrongType), EInvalidGraphic);
  Bytes hugeWidth = file;
  // The image data starts at 22 (a 6-byte header plus one 16-byte entry). Its info header holds
  // the width 4 bytes in, and setting that field's byte 3 to 0x7F makes the width at least
  // 0x7F000000.
  hugeWidth[22 + 4 + 3] = 0x7F;  // info header width
  EXPECT_THROW(LoadIcon(hugeWidth), EInvalidGraphic);
  Bytes farOffset = file;
  // The first directory entry starts at 6 and holds the image offset 12 bytes in. Setting the
  // offset's high byte to 0x40 makes it at least 0x40000000.
  farOffset[6 + 12 + 3] = 0x40;  // image offset past the end
  EXPECT_THROW(LoadIcon(farOffset), EInvalidGraphic);
}

// Column 0 of the plain icon is masked, so the fuchsia canvas shows through there, while column 1
// shows the icon's green.
TEST(Icon, DrawsThroughItsMaskAndWritesBackTheSamePicture) {
  TIcon icon = LoadIcon(PlainIcon(0x00FF00));
  TBitmap target;
  target.SetPixelFormat(TPixelFormat::pf32bit);
  target.Canvas().Brush.Color = clFuchsia;
  target.SetSize(4, 4);
  target.Canvas().Draw(0, 0, icon);
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(target.PixelAt(0, y), 0xFFFF00FFu);
    EXPECT_EQ(target.PixelAt(1, y), 0xFF00FF00u);
  }
  TMemoryStream written;
  // The written icon must read back with the same pixels and alpha, and its width cannot be set
  // afterwards.
  icon.WriteToStream(written);
  TIcon reread = LoadIcon(Bytes(written.Bytes().begin(), written.Bytes().end()));
  EXPECT_TRUE(std::ranges::equal(reread.Pixels(), icon.Pixels()));
  EXPECT_TRUE(std::ranges::equal(reread.Alpha(), icon.Alpha()));
  EXPECT_THROW(icon.SetPictureWidth(3), EInvalidGraphicOperation);
}

// ---------------------------------------------------------------------------------------------

TAnimatedCursor LoadCursor(const Bytes& file) {
  TAnimatedCursor cursor;
  TMemoryStream stream(file);
  // Reads through a memory stream over the whole file rather than through LoadFromBytes.
  cursor.ReadFromStream(stream);
  return cursor;
}

// Rates 6, 10 and 60 come from the rate chunk. Without that chunk, every frame takes the header's
// rate of 7.
TEST(AnimatedCursor, RatesComeFromTheRateChunkOrTheHeader) {
  const std::vector<Bytes> icons = {PlainIcon(0xFF0000), PlainIcon(0x00FF00), PlainIcon(0x0000FF)};
  TAnimatedCursor withRates = LoadCursor(AniFile({icons, {6, 10, 60}, {}, 7}));
  ASSERT_EQ(withRates.FrameCount(), 3);
  EXPECT_EQ(withRates.FrameRate(0), 6u);
  EXPECT_EQ(withRates.FrameRate(1), 10u);
  EXPECT_EQ(withRates.FrameRate(2), 60u);
  EXPECT_EQ(withRates.FrameIcon(2).Pixels()[1], 0xFF0000FFu);

  TAnimatedCursor plain = LoadCursor(AniFile({icons, {}, {}, 7}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(plain.FrameRate(i), 7u);
  EXPECT_EQ(plain.PictureWidth(), 4);
  // Frame index 3 is one past the end and raises EListError rather than EInvalidGraphic.
  EXPECT_THROW(plain.FrameIcon(3), EListError);
}

TEST(AnimatedCursor, SequenceOrdersTheSteps) {
  const std::vector<Bytes> icons = {PlainIcon(0xFF0000), PlainIcon(0x00FF00)};
  // The sequence 1, 0, 1, 1 turns two icons into four frames (green, red, green, green), with
  // rates 1 to 4 in step order.
  TAnimatedCursor cursor = LoadCursor(AniFile({icons, {1, 2, 3, 4}, {1, 0, 1, 1}}));
  ASSERT_EQ(cursor.FrameCount(), 4);
  EXPECT_EQ(cursor.IconCount(), 2);
  const uint32_t expected[] = {0xFF00FF00u, 0xFFFF0000u, 0xFF00FF00u, 0xFF00FF00u};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(cursor.FrameIcon(i).Pixels()[1], expected[i]);
    EXPECT_EQ(cursor.FrameRate(i), static_cast<uint32_t>(i + 1));
  }
  // A copy shares the icons and writes the same file.
  TAnimatedCursor copy;
  copy.CopyContentsFrom(&cursor);
  TMemoryStream a, b;
  cursor.WriteToStream(a);
  copy.WriteToStream(b);
  EXPECT_TRUE(std::ranges::equal(a.Bytes(), b.Bytes()));
  // The same address shows that the copy refers to the very icon object the original holds.
  EXPECT_EQ(&copy.FrameIcon(1), &cursor.FrameIcon(1));
}

TEST(AnimatedCursor, MalformedFilesAreRefused) {
  const std::vector<Bytes> icons = {PlainIcon(0xFF0000), PlainIcon(0x00FF00)};
  const Bytes good = AniFile({icons, {5, 5}, {}});
  struct Case {
    const char* what;
    Bytes file;
  };
  Bytes notAcon = good;
  // Bytes 8 to 11 of a RIFF file hold the form type, so changing byte 8 means it no longer reads
  // ACON.
  notAcon[8] = 'X';
  Bytes overlong = good;
  // Chunks start at 12. The size field follows the 4-byte chunk id, and setting its high byte to
  // 0x7F claims far more bytes than the file has.
  overlong[12 + 4 + 3] = 0x7F;  // first chunk's size runs past the file
  std::vector<Case> cases = {
      {"not ACON", notAcon},
      {"chunk past the end", overlong},
      {"no icons", AniFile({{}, {}, {}})},
      {"sequence names a missing icon", AniFile({icons, {}, {0, 2}})},
      {"short rate chunk", AniFile({icons, {5}, {}})},
      {"frames are not icons", AniFile({icons, {}, {}, 10, 0})},
      {"broken icon", AniFile({{Bytes(10, 0)}, {}, {}})},
  };
  for (const Case& c : cases) EXPECT_THROW(LoadCursor(c.file), EInvalidGraphic) << c.what;
  // Every truncation fails cleanly or keeps what is complete; nothing reads past the end.
  for (size_t n = 0; n < good.size(); ++n) {
    try {
      LoadCursor(Bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(n)));
    } catch (const EInvalidGraphic&) {
    }
  }
  // Cutting off the last 30 bytes must be refused, not loaded in part.
  EXPECT_THROW(LoadCursor(Bytes(good.begin(), good.end() - 30)), EInvalidGraphic);
}

}  // namespace
