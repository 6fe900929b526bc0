// Drawing indexed bitmaps onto 32-bit canvases: keyed copies against a pixel-by-pixel model for
// palettes where none, one, several or many indices have the key colour; 1- and 4-bit rows read
// from any column; and memory streams written over, across and past their end.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/core/stream.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/pixel_ops.h"

namespace {

constexpr TPixel kUnderneath = 0xFF123456;  // what the canvas holds before a draw

// An indexed bitmap of the given depth with `colours` palette entries (colour i is i * 0x010203
// plus `base`, so every entry differs) and pixels from `index(x, y)`.
template <typename IndexOf>
void MakeIndexed(TBitmap& bitmap, int32_t width, int32_t height, int bits, int colours,
                 IndexOf index) {
  std::vector<TRGBQuad> palette(static_cast<size_t>(colours));
  for (int i = 0; i < colours; ++i)
    palette[i] = {static_cast<uint8_t>(i * 3 + 7), static_cast<uint8_t>(i * 2 + 5),
                  static_cast<uint8_t>(i + 1), 0};
  const size_t stride = DibStride(width, bits);
  TDibBits pixels(stride * static_cast<size_t>(height), 0);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = pixels.data() + static_cast<size_t>(height - 1 - y) * stride;  // bottom-up
    for (int32_t x = 0; x < width; ++x) {
      const unsigned v = index(x, y) & ((1u << bits) - 1);
      const int bit = x * bits;
      row[bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
    }
  }
  bitmap.AssignDib(width, height, bits, palette, std::move(pixels));
}

// A 32-bit bitmap of the given size holding kUnderneath.
void MakeCanvas(TBitmap& canvas, int32_t width, int32_t height) {
  canvas.SetSize(width, height);
  TDeviceContext dc(canvas.Surface());
  for (int32_t y = 0; y < height; ++y) std::fill_n(dc.Surface().Row(y), width, kUnderneath);
}

TEST(BitmapBlit, KeyedDrawsOf8BitRowsMatchAPixelByPixelModel) {
  // Rows with a tail, drawn from column 3 so that groups of indices tested together do not start
  // at the row's start. Bands of 20 columns hold whole groups of 8 and of 16: runs of indices 200
  // and 13 (the key index, or two key indices), key-heavy runs, runs without a key index, and a
  // mix.
  constexpr int32_t kWidth = 87, kHeight = 8, kLeft = 3;
  std::mt19937 random(9);
  std::vector<uint8_t> indices(kWidth * kHeight);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const int band = (x / 20 + y) % 4;
      const unsigned r = random();
      indices[y * kWidth + x] = static_cast<uint8_t>(band == 0   ? (r % 2 == 0 ? 200 : 13)
                                                     : band == 1 ? (r % 4 == 0 ? r >> 8 : 200)
                                                     : band == 2 ? 60 + r % 50
                                                                 : r >> 8);
    }
  struct Case {
    std::string name;
    int colours;                 // palette entries; the rest look up as black
    std::vector<int> sameAsKey;  // entries repainted with the key colour (index 200's)
  } cases[] = {
      {"no index has the key colour", 256, {}},
      {"one index", 256, {200}},
      {"two indices", 256, {200, 13}},
      {"four indices", 256, {200, 13, 0, 255}},
      {"five indices", 256, {200, 13, 0, 255, 77}},
      {"every index past a short table (black key)", 16, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap source;
    MakeIndexed(source, kWidth, kHeight, 8, c.colours,
                [&](int32_t x, int32_t y) { return indices[y * kWidth + x]; });
    std::vector<TRGBQuad> palette(source.PaletteEntries().begin(), source.PaletteEntries().end());
    const TRGBQuad keyEntry = c.colours == 256 ? palette[200] : TRGBQuad{};
    for (int i : c.sameAsKey) palette[i] = keyEntry;
    if (c.name == "no index has the key colour") palette[200].Red ^= 0x80;
    TDibBits bits(source.DibBits().begin(), source.DibBits().end());
    source.AssignDib(kWidth, kHeight, 8, palette, std::move(bits));
    const TColor key = RGBColor(keyEntry.Red, keyEntry.Green, keyEntry.Blue);

    TBitmap canvas;
    MakeCanvas(canvas, kWidth, kHeight);
    {
      TCanvasLock lock(canvas.Canvas());
      DrawBitmapKeyed(canvas.Canvas(), 1, 0, kWidth - kLeft, kHeight, {kLeft, 0, kWidth, kHeight},
                      source, key);
    }
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) {
        TPixel expected = kUnderneath;
        if (x >= 1 && x < 1 + kWidth - kLeft) {
          const TPixel p = source.PixelAt(x - 1 + kLeft, y);
          if (p != ColorToPixel(key)) expected = p;
        }
        ASSERT_EQ(canvas.PixelAt(x, y), expected) << "at " << x << "," << y;
      }
  }
}

TEST(BitmapBlit, OneAndFourBitRowsReadFromAnyColumn) {
  // Widths that end inside a byte; drawn unscaled from every starting column of a byte, and
  // stretched, against the bitmap's own pixel reading.
  for (const int bits : {1, 4}) {
    for (const int32_t width : {1, 7, 8, 9, 23, 34}) {
      SCOPED_TRACE("bits " + std::to_string(bits) + ", width " + std::to_string(width));
      std::mt19937 random(static_cast<unsigned>(width * bits));
      TBitmap source;
      MakeIndexed(source, width, 3, bits, 1 << bits,
                  [&](int32_t, int32_t) { return static_cast<unsigned>(random()); });
      for (int32_t left = 0; left < std::min(width, 9); ++left) {
        TBitmap canvas;
        MakeCanvas(canvas, width, 3);
        {
          TCanvasLock lock(canvas.Canvas());
          DrawBitmapKeyed(canvas.Canvas(), 0, 0, width - left, 3, {left, 0, width, 3}, source,
                          clNone);
        }
        for (int32_t y = 0; y < 3; ++y)
          for (int32_t x = 0; x < width; ++x)
            ASSERT_EQ(canvas.PixelAt(x, y),
                      x < width - left ? source.PixelAt(x + left, y) : kUnderneath)
                << "from column " << left << " at " << x << "," << y;
      }
      TBitmap stretched;
      MakeCanvas(stretched, width * 2, 6);
      {
        TCanvasLock lock(stretched.Canvas());
        stretched.Canvas().StretchDraw({0, 0, width * 2, 6}, source);
      }
      std::vector<TPixel> row(static_cast<size_t>(width));
      for (int32_t y = 0; y < 3; ++y) {
        source.ReadRow(y, row.data());
        for (int32_t x = 0; x < width; ++x) {
          ASSERT_EQ(row[x], source.PixelAt(x, y));
          ASSERT_EQ(stretched.PixelAt(x * 2 + 1, y * 2), source.PixelAt(x, y));
        }
      }
    }
  }
}

TEST(MemoryStream, WritesOverAcrossAndPastTheEnd) {
  const auto text = [](const TMemoryStream& s) {
    return std::string(s.Bytes().begin(), s.Bytes().end());
  };
  TMemoryStream stream;
  stream.WriteBuffer("abcdef", 6);
  stream.SetPosition(2);
  stream.WriteBuffer("XY", 2);  // inside
  EXPECT_EQ(text(stream), "abXYef");
  EXPECT_EQ(stream.Position(), 4);
  stream.WriteBuffer("1234", 4);  // across the end
  EXPECT_EQ(text(stream), "abXY1234");
  stream.SetPosition(10);
  stream.WriteBuffer("Z", 1);  // past the end: the gap is zero
  EXPECT_EQ(text(stream), std::string("abXY1234\0\0Z", 11));
  EXPECT_EQ(stream.Position(), 11);
  for (int i = 0; i < 1000; ++i) stream.WriteBuffer("0123456789", 10);  // growth keeps bytes
  EXPECT_EQ(stream.Size(), 10011);
  EXPECT_EQ(text(stream).substr(10001), "0123456789");
}

}  // namespace
