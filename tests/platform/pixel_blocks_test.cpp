// The pixel block pool: which kept block a request takes, the capacity bound, and the bitmaps'
// pixel vectors going through it.
#include "platform/gfx/pixel_blocks.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/gfx/graphics.h"

namespace {

constexpr size_t kBlock = size_t{1} << 20;

// Restores the default capacity after each test, dropping what the test left in the pool.
class PixelBlocksTest : public ::testing::Test {
 protected:
  void SetUp() override { pixel_blocks::SetCapacity(0); }
  void TearDown() override { pixel_blocks::SetCapacity(pixel_blocks::kDefaultCapacity); }
};

TEST_F(PixelBlocksTest, AKeptBlockServesRequestsOfAtLeastTwoThirdsOfItsSize) {
  pixel_blocks::SetCapacity(pixel_blocks::kDefaultCapacity);
  struct Case {
    size_t request;
    bool reused;
  };
  for (const Case c : {Case{kBlock, true}, Case{kBlock - 1, true}, Case{kBlock / 3 * 2, true},
                       Case{kBlock / 3 * 2 - 1, false}, Case{kBlock + 1, false}}) {
    void* kept = pixel_blocks::Take(kBlock);
    std::memset(kept, 0xA5, kBlock);  // the whole block is usable
    pixel_blocks::Give(kept, kBlock);
    const pixel_blocks::TStats before = pixel_blocks::Stats();
    ASSERT_EQ(before.KeptBlocks, 1u);
    void* taken = pixel_blocks::Take(c.request);
    const pixel_blocks::TStats after = pixel_blocks::Stats();
    EXPECT_EQ(taken == kept, c.reused) << c.request;
    EXPECT_EQ(after.Reused - before.Reused, c.reused ? 1u : 0u) << c.request;
    EXPECT_EQ(after.KeptBytes, c.reused ? 0u : kBlock) << c.request;
    pixel_blocks::Give(taken, c.request);
    pixel_blocks::SetCapacity(0);  // next case starts empty
    pixel_blocks::SetCapacity(pixel_blocks::kDefaultCapacity);
  }
}

TEST_F(PixelBlocksTest, BlocksBeyondTheCapacityGoBackToTheSystem) {
  pixel_blocks::SetCapacity(2 * kBlock);
  void* blocks[3] = {pixel_blocks::Take(kBlock), pixel_blocks::Take(kBlock),
                     pixel_blocks::Take(kBlock)};
  for (void* block : blocks) pixel_blocks::Give(block, kBlock);
  EXPECT_EQ(pixel_blocks::Stats().KeptBlocks, 2u);
  EXPECT_EQ(pixel_blocks::Stats().KeptBytes, 2 * kBlock);
  pixel_blocks::SetCapacity(kBlock + kBlock / 2);
  EXPECT_EQ(pixel_blocks::Stats().KeptBytes, kBlock);
  pixel_blocks::SetCapacity(0);
  EXPECT_EQ(pixel_blocks::Stats().KeptBlocks, 0u);
}

TEST_F(PixelBlocksTest, ABitmapsPixelsComeBackToTheNextBitmapOfItsSize) {
  pixel_blocks::SetCapacity(pixel_blocks::kDefaultCapacity);
  const uint8_t* first = nullptr;
  {
    TBitmap bitmap;
    bitmap.SetSize(640, 480);
    first = bitmap.DibBits().data();
  }
  const uint64_t fresh = pixel_blocks::Stats().Fresh;
  TBitmap again;
  again.SetSize(640, 480);
  EXPECT_EQ(again.DibBits().data(), first);
  EXPECT_EQ(pixel_blocks::Stats().Fresh, fresh);
  // Small blocks are left to the C library.
  const size_t kept = pixel_blocks::Stats().KeptBlocks;
  { TDibBits small(pixel_blocks::kMinPooledBytes - 1); }
  EXPECT_EQ(pixel_blocks::Stats().KeptBlocks, kept);
}

}  // namespace
