// Batch work on several threads gives what one thread gives: every frame's own bitmap decoded
// on a pool, and the frame optimizer compressing frames on a pool, byte for byte; a damaged
// frame and a frame the encoder cannot take are reported as one thread reports them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gif/frame_optimizer.h"
#include "gif/gif_messages.h"
#include "gif/gifimage.h"
#include "platform/core/error.h"
#include "platform/core/thread_pool.h"

namespace {

constexpr int32_t kWidth = 96, kHeight = 64;

// An animation's screens: a shaded background, a square that moves over it drawing colours of
// its own, clear pixels in a band on every fourth screen, and, on the screens listed in
// `crowded`, a rectangle of 400 colours that no table can hold.
class TMovingSquare : public TScreenSource {
 public:
  TMovingSquare(int32_t count, std::vector<int32_t> crowded = {})
      : count_(count), crowded_(std::move(crowded)) {}
  int32_t ScreenWidth() const override { return kWidth; }
  int32_t ScreenHeight() const override { return kHeight; }
  int32_t ScreenCount() const override { return count_; }
  void Screen(int32_t index, std::span<uint32_t> pixels) override {
    const bool crowded = std::find(crowded_.begin(), crowded_.end(), index) != crowded_.end();
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) {
        uint32_t pixel = static_cast<uint32_t>((x / 8) * 0x100000 + (y / 8) * 0x1000);
        const int32_t left = (index * 5) % (kWidth - 20), top = (index * 3) % (kHeight - 20);
        if (x >= left && x < left + 20 && y >= top && y < top + 20)
          pixel = static_cast<uint32_t>(0x8000 + ((x + y + index) % 40) * 0x050301);
        if (index % 4 == 3 && y >= 50 && y < 54) pixel = kClearPixel;
        if (crowded && y < 20) pixel = static_cast<uint32_t>(y * kWidth + x) * 0x2F1;
        pixels[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] = pixel & 0x00FFFFFF;
      }
  }

 private:
  int32_t count_;
  std::vector<int32_t> crowded_;
};

// The frames of an animation made by the optimizer on a pool of `threads`, as a GIF stream,
// or the message of the error that stopped it.
struct TEncoded {
  std::vector<uint8_t> Stream;
  std::string Error;
  std::vector<std::vector<uint8_t>> FrameData;  // each frame's compressed data when stopped
};

TEncoded Encode(TScreenSource& screens, int threads) {
  TGIFImage picture;
  for (int32_t i = 0; i < screens.ScreenCount(); ++i) {
    auto frame = std::make_unique<TGIFFrame>(&picture);
    frame->SetTrueDelayMs(40);
    picture.AddFrame(std::move(frame));
  }
  TEncoded encoded;
  TThreadPool pool(threads);
  try {
    EncodeScreens(screens, picture, &pool);
  } catch (const EInvalidGraphicOperation& error) {
    encoded.Error = error.what();
    for (int i = 0; i < picture.FrameCount(); ++i) {
      const auto& data = picture.FrameAt(i).SharedItem().CompressedData;
      encoded.FrameData.push_back(data ? data->Storage() : std::vector<uint8_t>{});
    }
    return encoded;
  }
  TMemoryStream stream;
  WriteGIFStream(picture, stream, false);
  encoded.Stream = stream.Storage();
  return encoded;
}

TEST(BatchTest, OptimizerGivesTheSameBytesOnAnyNumberOfThreads) {
  TMovingSquare screens(40);
  const TEncoded alone = Encode(screens, 1);
  ASSERT_TRUE(alone.Error.empty()) << alone.Error;
  ASSERT_GT(alone.Stream.size(), 100u);
  for (const int threads : {2, 4, 7}) {
    const TEncoded many = Encode(screens, threads);
    EXPECT_TRUE(many.Error.empty()) << many.Error;
    EXPECT_EQ(many.Stream, alone.Stream) << threads << " threads";
  }
}

TEST(BatchTest, OptimizerReportsTheFirstFrameItCannotEncodeAsOneThreadDoes) {
  // Screens 9 and 13 need more than 256 colours; 13 may be compressed first on its thread.
  TMovingSquare screens(24, {9, 13});
  const TEncoded alone = Encode(screens, 1);
  ASSERT_EQ(alone.Error, gif_messages::kEncodingError);
  const TEncoded many = Encode(screens, 4);
  EXPECT_EQ(many.Error, alone.Error);
  // The frames before the failing one were given their data, those after it none.
  EXPECT_EQ(many.FrameData, alone.FrameData);
  ASSERT_EQ(alone.FrameData.size(), 24u);
  EXPECT_FALSE(alone.FrameData[8].empty());
  EXPECT_TRUE(alone.FrameData[9].empty());
}

// Every frame's own bitmap, decoded on a pool of `threads`: each frame's rows as 32-bit
// pixels, and the message of the first failure in frame order.
struct TDecoded {
  std::vector<std::vector<TPixel>> Frames;
  std::vector<bool> Damaged;
  std::string Error;
};

TDecoded DecodeAll(TGIFImage& picture, int threads) {
  TDecoded decoded;
  TThreadPool pool(threads);
  try {
    RunOrdered(
        pool, static_cast<size_t>(picture.FrameCount()),
        [&](size_t i) {
          TGIFFrame& frame = picture.FrameAt(static_cast<int>(i));
          frame.RenewBitmap();
          const TBitmap& bitmap = frame.FrameBitmap();
          std::vector<TPixel> pixels(static_cast<size_t>(bitmap.Width()) * bitmap.Height());
          for (int32_t y = 0; y < bitmap.Height(); ++y)
            bitmap.ReadRow(y, pixels.data() + static_cast<size_t>(y) * bitmap.Width());
          frame.ReleaseBitmap();
          return pixels;
        },
        [&](size_t i, std::vector<TPixel> pixels) {
          decoded.Frames.push_back(std::move(pixels));
          decoded.Damaged.push_back(picture.FrameAt(static_cast<int>(i)).DataDamaged);
        });
  } catch (const Exception& error) {
    decoded.Error = error.what();
  }
  return decoded;
}

void ReadStream(const std::vector<uint8_t>& bytes, TGIFImage& picture) {
  TMemoryStream stream;
  stream.WriteBytes(bytes);
  stream.SetPosition(0);
  picture.ReadFromStream(stream);
}

// LZW data whose first code (7, with a minimum code size of 2) is beyond the table.
const std::vector<uint8_t> kUndecodable = {0x02, 0x01, 0xFF, 0x00};

TEST(BatchTest, DecodingGivesTheSameFramesAndTheSameFirstFailureOnAnyNumberOfThreads) {
  TMovingSquare screens(40);
  const TEncoded encoded = Encode(screens, 1);
  ASSERT_TRUE(encoded.Error.empty());
  const struct {
    const char* name;
    std::vector<int> damaged;  // frames whose data is replaced by undecodable data
    bool accept;               // AcceptDamagedData
  } kCases[] = {
      {"whole", {}, true},
      {"damaged and accepted", {6, 17}, true},
      {"damaged and refused", {6, 17}, false},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    std::optional<TDecoded> alone;
    for (const int threads : {1, 4}) {
      TGIFImage picture;
      ReadStream(encoded.Stream, picture);
      ASSERT_EQ(picture.FrameCount(), 40);
      picture.AcceptDamagedData = test.accept;
      for (const int i : test.damaged)
        picture.FrameAt(i).SharedItem().CompressedData =
            std::make_unique<TMemoryStream>(kUndecodable);
      TDecoded decoded = DecodeAll(picture, threads);
      if (!alone) {
        alone = std::move(decoded);
        continue;
      }
      EXPECT_EQ(decoded.Frames, alone->Frames);
      EXPECT_EQ(decoded.Damaged, alone->Damaged);
      EXPECT_EQ(decoded.Error, alone->Error);
    }
    // What one thread found: every frame, or the frames before the first damaged one.
    EXPECT_EQ(alone->Error.empty(), test.accept);
    EXPECT_EQ(alone->Frames.size(), test.accept ? 40u : 6u);
    if (test.accept && !test.damaged.empty()) {
      EXPECT_TRUE(alone->Damaged[6]);
      EXPECT_FALSE(alone->Damaged[5]);
    }
  }
}

}  // namespace
