// The same animation in fewer bytes: the screens the animated view shows for a picture, encoded
// again by the frame optimizer (gif/frame_optimizer.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gif/frame_optimizer.h"
#include "view/gifview.h"

// The screens of a picture as the animated view composes them when it plays the picture from
// its first frame: pixels of the composed key colour are clear.
class TComposedScreens : public TScreenSource {
 public:
  // The view works on its own copy of the picture.
  explicit TComposedScreens(TGIFImage& picture);
  int32_t ScreenWidth() const override { return width_; }
  int32_t ScreenHeight() const override { return height_; }
  int32_t ScreenCount() const override { return count_; }
  void Screen(int32_t index, std::span<uint32_t> pixels) override;
  // The picture's own frames, which the optimizer keeps where it finds nothing smaller.
  const TGIFFrame* SourceFrame(int32_t index) override;

 private:
  TGIFAnimator view_{nullptr};
  int32_t width_ = 0, height_ = 0, count_ = 0;
};

struct TOptimizeOptions {
  // Besides the optimizer's own check of every frame as it is made: read the result back,
  // compose it and compare every screen with the input's before trusting it (costs about as
  // much again as the optimizing).
  bool Recompose = false;
  int64_t MaxPixels = kDefaultMaxPixels;
};

// The picture `picture`, read from the GIF stream `input`, written again so that every screen
// the view shows is the same, pixel for pixel (clear pixels included), with the same delays,
// loop count, comments and application extensions, in as few bytes as the frame optimizer finds.
// Frame by frame, the input's own encoding is kept where the optimizer finds nothing smaller.
// The input's own bytes come back when the whole is not smaller, when the result could not be
// shown to match, or when the model cannot carry the input unchanged (plain-text extensions,
// application extensions after the last image).
std::vector<uint8_t> OptimizeGif(TGIFImage& picture, std::span<const uint8_t> input,
                                 const TOptimizeOptions& options = {});
