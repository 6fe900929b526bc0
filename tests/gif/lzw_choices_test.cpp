#include "gif/lzw_choices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "gif/lzw_decoder.h"
#include "platform/core/stream.h"
#include "tests/support/gif_bytes.h"
#include "tests/support/giflib_reader.h"

namespace {

// Pixels with their choices: Indices[i] or Alternatives[i] shows the same.
struct TChoicePicture {
  int32_t width = 0, height = 0;
  int bits = 8;
  std::vector<uint8_t> indices, alternatives;
  TLzwChoices Choices() const { return {indices, alternatives, width}; }
};

Bytes Encode(const TLzwChoices& pixels, int bits, TLzwRowWatch* watch = nullptr) {
  TMemoryStream out;
  EncodeLzwChoosing(pixels, bits, out, watch);
  return {out.Bytes().begin(), out.Bytes().end()};
}

// The indices decoded by this library's decoder, which checks the optimizer's frames.
class TCollect : public TRowSink {
 public:
  explicit TCollect(size_t width, size_t count) : width_(width), count_(count) {}
  size_t RowWidth() const override { return width_; }
  bool Complete() const override { return indices.size() >= count_; }
  bool TakeRow(std::span<const uint8_t> row) override {
    indices.insert(indices.end(), row.begin(), row.end());
    return Complete();
  }
  std::vector<uint8_t> indices;

 private:
  size_t width_, count_;
};

std::vector<uint8_t> DecodeHere(const TChoicePicture& picture, const Bytes& data) {
  TCollect rows(static_cast<size_t>(picture.width), picture.indices.size());
  const TLzwDecodeResult result = DecodeLzw(data, {.AcceptDamaged = true}, rows);
  EXPECT_FALSE(result.Damaged);
  return rows.indices;
}

// giflib's decoding of the picture's image data.
std::vector<uint8_t> DecodeWithGiflib(const TChoicePicture& picture, const Bytes& data) {
  return GiflibImageIndices(static_cast<uint16_t>(picture.width),
                            static_cast<uint16_t>(picture.height), picture.bits, data);
}

// Runs of random values (up to `maxRun` long) of `colors` values; a share `chance` (in 1/100) of
// the pixels may also take `other` (the largest index when negative: a transparent index), or
// a random value.
TChoicePicture MakePicture(int32_t width, int32_t height, int bits, int colors, int maxRun,
                           int chance, int other, uint32_t seed) {
  TChoicePicture picture{width, height, bits, {}, {}};
  std::mt19937 random(seed);
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  while (picture.indices.size() < count) {
    const auto value = static_cast<uint8_t>(random() % static_cast<unsigned>(colors));
    const size_t run = 1 + random() % static_cast<unsigned>(maxRun);
    picture.indices.insert(picture.indices.end(), std::min(run, count - picture.indices.size()),
                           value);
  }
  const int highest = (1 << bits) - 1;
  for (const uint8_t index : picture.indices) {
    const bool free = static_cast<int>(random() % 100) < chance;
    const int alternative = other < 0 ? highest : static_cast<int>(random() % (1u << bits));
    picture.alternatives.push_back(free ? static_cast<uint8_t>(alternative) : index);
  }
  return picture;
}

struct TCase {
  const char* name;
  int32_t width, height;
  int bits, colors, maxRun, chance, other;
};

const TCase kCases[] = {
    {"1x1, no choice", 1, 1, 8, 256, 1, 0, -1},
    {"1x1, a choice", 1, 1, 8, 256, 1, 100, -1},
    {"column", 1, 1000, 8, 256, 3, 50, -1},
    {"1-bit row, every pixel either", 1000, 1, 1, 2, 5, 100, 0},
    {"2-bit, transparent holes", 97, 53, 2, 3, 9, 60, -1},
    {"noise 8-bit, many clears, no choice", 517, 259, 8, 256, 1, 0, -1},
    {"noise 8-bit, many clears, random choices", 517, 259, 8, 256, 1, 50, 0},
    {"noise 4-bit, many clears, transparent holes", 333, 203, 4, 15, 1, 30, -1},
    {"long runs 8-bit, transparent holes", 640, 480, 8, 4, 400, 90, -1},
    {"three colours 2-bit, everything either", 320, 240, 2, 3, 3, 100, -1},
};

TEST(LzwChoices, EveryPixelDecodesToOneOfItsIndicesInBothDecoders) {
  uint32_t seed = 1;
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const TChoicePicture picture =
        MakePicture(c.width, c.height, c.bits, c.colors, c.maxRun, c.chance, c.other, seed++);
    const Bytes data = Encode(picture.Choices(), picture.bits);
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(data[0], std::max(picture.bits, 2));  // the minimum code size
    for (const std::vector<uint8_t>& decoded :
         {DecodeHere(picture, data), DecodeWithGiflib(picture, data)}) {
      ASSERT_EQ(decoded.size(), picture.indices.size());
      size_t wrong = 0;
      for (size_t i = 0; i < decoded.size(); ++i)
        wrong += decoded[i] != picture.indices[i] && decoded[i] != picture.alternatives[i];
      EXPECT_EQ(wrong, 0u);
      if (c.chance == 0) {
        EXPECT_EQ(decoded, picture.indices);
      }
    }
  }
}

// A frame-like picture: the left half of each row is noise that may be transparent (an
// unchanged area of a noisy picture), the right half a pattern repeated row after row with
// holes (changed pixels around unchanged ones). The best writing takes the transparent index on
// the left and the pixels' own indices on the right: neither fixed choice does both.
TEST(LzwChoices, ChoosingBeatsEitherFixedChoice) {
  constexpr int32_t kWidth = 256, kHeight = 120;
  constexpr uint8_t kTransparent = 255;
  std::mt19937 random(7);
  std::vector<uint8_t> pattern(kWidth / 2);
  for (uint8_t& value : pattern) value = static_cast<uint8_t>(random() % 200);
  TChoicePicture picture{kWidth, kHeight, 8, {}, {}};
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const bool left = x < kWidth / 2;
      const uint8_t own = left ? static_cast<uint8_t>(random() % 200) : pattern[x - kWidth / 2];
      const bool unchanged = left || random() % 4 == 0;
      picture.indices.push_back(unchanged ? kTransparent : own);
      picture.alternatives.push_back(own);
    }
  const std::vector<uint8_t>& transparent = picture.indices;
  const std::vector<uint8_t>& own = picture.alternatives;
  const size_t chosen = Encode(picture.Choices(), 8).size();
  const size_t allTransparent = Encode({transparent, transparent, kWidth}, 8).size();
  const size_t allOwn = Encode({own, own, kWidth}, 8).size();
  EXPECT_LT(chosen, allTransparent);
  EXPECT_LT(chosen, allOwn);
}

// Records the rows reported and the bytes after each; stops after row `stopAfter`.
class TWatch : public TLzwRowWatch {
 public:
  explicit TWatch(int32_t stopAfter = -1) : stopAfter_(stopAfter) {}
  bool RowDone(int32_t y, size_t bytes) override {
    rows.push_back(y);
    sizes.push_back(bytes);
    return y == stopAfter_;
  }
  std::vector<int32_t> rows;
  std::vector<size_t> sizes;

 private:
  int32_t stopAfter_;
};

TEST(LzwChoices, ReportsEveryRowOnceInOrderWithTheBytesSoFar) {
  const TChoicePicture picture = MakePicture(300, 200, 8, 256, 2, 40, -1, 3);
  TWatch watch;
  const Bytes data = Encode(picture.Choices(), 8, &watch);
  ASSERT_EQ(watch.rows.size(), 200u);
  for (size_t y = 0; y < watch.rows.size(); ++y) EXPECT_EQ(watch.rows[y], static_cast<int32_t>(y));
  EXPECT_TRUE(std::is_sorted(watch.sizes.begin(), watch.sizes.end()));
  EXPECT_LT(watch.sizes.front(), watch.sizes.back());
  // After the last row only the last codes, the end code and the terminator are left.
  EXPECT_LE(watch.sizes.back(), data.size());
  EXPECT_GE(watch.sizes.back() + 8, data.size());
}

TEST(LzwChoices, StoppedEncodingLeavesTheNextOneUnchanged) {
  const TChoicePicture picture = MakePicture(400, 300, 8, 50, 6, 50, -1, 5);
  const TChoicePicture other = MakePicture(400, 300, 8, 256, 1, 50, 0, 6);
  const Bytes first = Encode(picture.Choices(), 8);
  TWatch stop(100);
  TMemoryStream stopped;
  EXPECT_FALSE(EncodeLzwChoosing(other.Choices(), 8, stopped, &stop));
  EXPECT_EQ(stop.rows.back(), 100);
  EXPECT_EQ(Encode(picture.Choices(), 8), first);
}

}  // namespace
