/*
 * Checks ReduceColors and ReduceToGrayscale against properties rather than fixed outputs.
 * ExpectWellFormed checks the shape every result must have: sizes, at most 256 entries, indices
 * within the palette and palette colours with a zero top byte. Inputs of up to 256 colours must
 * come back exactly, while larger ones must map each pixel to a nearest entry. A gradient bounds
 * the mean and per-block error with and without dithering, and the last tests cover grey levels
 * and size checks.
 */
#include "platform/gfx/color_reduction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <set>

#include "platform/core/error.h"

namespace {

// Extracts the 8-bit channel at the given shift; in 0x00RRGGBB, shift 0 is blue, 8 is green and 16
// is red.
int Channel(uint32_t color, int shift) {
  return static_cast<int>(color >> shift & 0xFF);
}

// Sums the squared channel differences and ignores the top byte. The largest value, black to
// white, is 3 * 255 * 255 = 195075.
int SquaredDistance(uint32_t a, uint32_t b) {
  int sum = 0;
  for (const int shift : {0, 8, 16})
    sum += (Channel(a, shift) - Channel(b, shift)) * (Channel(a, shift) - Channel(b, shift));
  return sum;
}

void ExpectWellFormed(const TReducedImage& image, int32_t width, int32_t height) {
  EXPECT_EQ(image.Width, width);
  EXPECT_EQ(image.Height, height);
  ASSERT_EQ(image.Indices.size(), static_cast<size_t>(width) * height);
  ASSERT_LE(image.Palette.size(), 256u);
  for (const uint8_t index : image.Indices) ASSERT_LT(index, image.Palette.size());
  for (const uint32_t color : image.Palette) ASSERT_EQ(color >> 24, 0u);
}

// Average Euclidean distance between each pixel and the palette colour its index selects.
double MeanError(std::span<const uint32_t> pixels, const TReducedImage& image) {
  double sum = 0;
  for (size_t i = 0; i < pixels.size(); ++i)
    sum += std::sqrt(SquaredDistance(pixels[i], image.Palette[image.Indices[i]]));
  return sum / static_cast<double>(pixels.size());
}

// A smooth picture with tens of thousands of colours: red across, green down, blue diagonal.
std::vector<uint32_t> Gradient(int32_t width, int32_t height) {
  // Each channel scales its coordinate to 0..255. For 256x256, x = 255 gives red 255, and x + y =
  // 510 gives blue 255.
  std::vector<uint32_t> pixels;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      pixels.push_back(static_cast<uint32_t>(x * 255 / (width - 1)) << 16 |
                       static_cast<uint32_t>(y * 255 / (height - 1)) << 8 |
                       static_cast<uint32_t>((x + y) * 255 / (width + height - 2)));
  return pixels;
}

// For 1, 2, 255 and 256 colours, the palette must hold exactly the distinct colours and every
// pixel must map back exactly, dithered or not.
TEST(ColorReduction, AtMost256ColoursAreKeptExactlyEvenWithDithering) {
  std::mt19937 random(1);
  for (const size_t colors : {1, 2, 255, 256}) {
    std::vector<uint32_t> palette;
    for (size_t i = 0; i < colors; ++i) palette.push_back(random() & 0xFFFFFF);
    std::vector<uint32_t> pixels;
    for (int i = 0; i < 97 * 31; ++i)  // every colour used, then random; junk in the top byte
      pixels.push_back(palette[i < static_cast<int>(colors) ? i : random() % colors] | 0xAB000000);
    for (const bool dither : {false, true}) {
      SCOPED_TRACE(testing::Message() << colors << " colours, dither " << dither);
      const TReducedImage image = ReduceColors(pixels, 97, 31, dither);
      ExpectWellFormed(image, 97, 31);
      // Compared with the distinct count, since random colours may repeat.
      EXPECT_EQ(image.Palette.size(), std::set<uint32_t>(palette.begin(), palette.end()).size());
      for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(image.Palette[image.Indices[i]], pixels[i] & 0xFFFFFF) << "pixel " << i;
    }
  }
}

// 30000 random colours fill all 256 entries. Without dithering, each pixel's entry must lie at the
// smallest distance, with ties allowed.
TEST(ColorReduction, ManyColoursGetAFullPaletteAndTheirNearestEntry) {
  std::mt19937 random(2);
  std::vector<uint32_t> pixels(200 * 150);
  for (uint32_t& p : pixels) p = random() & 0xFFFFFF;
  const TReducedImage image = ReduceColors(pixels, 200, 150, false);
  ExpectWellFormed(image, 200, 150);
  EXPECT_EQ(image.Palette.size(), 256u);
  for (size_t i = 0; i < pixels.size(); ++i) {
    int best = INT32_MAX;
    for (const uint32_t color : image.Palette)
      best = std::min(best, SquaredDistance(pixels[i], color));
    ASSERT_EQ(SquaredDistance(pixels[i], image.Palette[image.Indices[i]]), best) << "pixel " << i;
  }
}

// Mean over 8x8 blocks and channels of the difference between the blocks' average colours.
double MeanBlockError(std::span<const uint32_t> pixels, const TReducedImage& image) {
  // Blocks are 8x8 from the top left, so width and height must be multiples of 8, as 256 is. The
  // signed differences in a block are summed before taking the magnitude, so errors that cancel
  // count as none.
  double sum = 0;
  int count = 0;
  for (int by = 0; by < image.Height; by += 8)
    for (int bx = 0; bx < image.Width; bx += 8)
      for (const int shift : {0, 8, 16}) {
        int difference = 0;
        for (int y = by; y < by + 8; ++y)
          for (int x = bx; x < bx + 8; ++x) {
            const size_t i = static_cast<size_t>(y) * image.Width + x;
            difference +=
                Channel(pixels[i], shift) - Channel(image.Palette[image.Indices[i]], shift);
          }
        sum += std::abs(difference) / 64.0;
        ++count;
      }
  return sum / count;
}

TEST(ColorReduction, SmoothGradientStaysClose) {
  // 65536 colours on a surface through the colour cube; ImageMagick 6 reaches a mean error of
  // 8.1 here without dithering.
  const std::vector<uint32_t> pixels = Gradient(256, 256);
  const TReducedImage plain = ReduceColors(pixels, 256, 256, false);
  ExpectWellFormed(plain, 256, 256);
  EXPECT_LT(MeanError(pixels, plain), 7.5);

  // Dithering trades per-pixel error for the right average colour over an area.
  const TReducedImage dithered = ReduceColors(pixels, 256, 256, true);
  ExpectWellFormed(dithered, 256, 256);
  // Dithered block error must be under half the plain one and under 1 per channel.
  EXPECT_LT(MeanBlockError(pixels, dithered), 0.5 * MeanBlockError(pixels, plain));
  EXPECT_LT(MeanBlockError(pixels, dithered), 1.0);
}

// The 256 grey levels map to themselves, so the palette is the 256 greys in order.
TEST(ColorReduction, GreyLevels) {
  std::vector<uint32_t> pixels;
  for (uint32_t level = 0; level < 256; ++level) pixels.push_back(level * 0x010101);
  pixels.push_back(0xFF0000);
  pixels.push_back(0x00FF00);
  pixels.push_back(0x0000FF);
  // The top byte is ignored, so this pixel counts as black and gets index 0.
  pixels.push_back(0xFF000000);  // black with junk in the top byte
  const TReducedImage image = ReduceToGrayscale(pixels, 260, 1);
  ExpectWellFormed(image, 260, 1);
  ASSERT_EQ(image.Palette.size(), 256u);
  for (uint32_t level = 0; level < 256; ++level) {
    EXPECT_EQ(image.Palette[level], level * 0x010101);
    EXPECT_EQ(image.Indices[level], level);
  }
  EXPECT_EQ(image.Indices[256], 77);   // red: 0.299
  EXPECT_EQ(image.Indices[257], 149);  // green: 0.587
  EXPECT_EQ(image.Indices[258], 29);   // blue: 0.114
  EXPECT_EQ(image.Indices[259], 0);
}

// The 12 pixels must equal width times height: 5x2 is short and 13x1 is long. -3 x -4 also gives
// 12, but negative sizes are refused.
TEST(ColorReduction, SizeMustMatchThePixels) {
  const std::vector<uint32_t> pixels(12);
  EXPECT_THROW(ReduceColors(pixels, 5, 2, false), EInvalidGraphic);
  EXPECT_THROW(ReduceColors(pixels, -3, -4, false), EInvalidGraphic);
  EXPECT_THROW(ReduceToGrayscale(pixels, 13, 1), EInvalidGraphic);
  // A zero-width image with no pixels is accepted and yields no indices.
  const TReducedImage empty = ReduceColors({}, 0, 5, true);
  EXPECT_TRUE(empty.Indices.empty());
}

}  // namespace
