// TGIFAnimator: the window-less view that shows a GIF picture and, when asked to, animates it on
// a timer, composing each frame from the ones before it by their disposal methods.
//
// The view owns its picture (Image, never replaced: SetImage copies into it), its frame timer
// and its composed bitmap. Threads: with AsyncDrawing off (the default) everything runs on the
// user-interface thread and the timer's worker only waits; with AsyncDrawing on, the tick runs
// on the worker under PictureLock and the view's canvas lock, handing OnFrameChanged and the
// end of a non-looping run to the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "gif/gifimage.h"
#include "platform/core/threadtimer.h"
#include "view/imagecontrol.h"

class TGIFAnimator : public TImageControl {
 public:
  BONUS_CLASS_NAME(TGIFAnimator)
  explicit TGIFAnimator(TComponent* owner);
  ~TGIFAnimator() override;

  bool Animate() const { return animate_; }
  void SetAnimate(bool value);
  bool AsyncDrawing() const { return asyncDrawing_; }
  void SetAsyncDrawing(bool value);
  bool Center() const { return center_; }
  void SetCenter(bool value);
  bool Stretch() const { return stretch_; }
  void SetStretch(bool value);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  bool Loop() const { return loop_; }
  void SetLoop(bool value) { loop_ = value; }
  int32_t FrameIndex() const { return frameIndex_; }
  // Values outside 0..FrameCount-1, and the current value, are ignored.
  void SetFrameIndex(int32_t value);
  // The owned picture; SetImage copies `picture` into it.
  TGIFImage& Image() { return *image_; }
  void SetImage(TGIFImage* picture);
  TThreadTimer& FrameTimer() { return *frameTimer_; }

  TNotifyEvent OnChange;
  TNotifyEvent OnFrameChanged;
  TNotifyEvent OnStart;
  TNotifyEvent OnStop;

  // The timer interval for the frame on show: 0 for fewer than two frames or an index outside
  // the picture, else the frame's delay clamped to 50..10000 ms.
  uint32_t CurrentFrameDelay();
  // The picture's change event.
  void HandlePictureChange(TObject* sender);
  // The timer's tick: shows the next frame.
  void AdvanceFrame(TObject* sender);
  void FinishAnimation();

  // Composes frame `index` (clamped to the picture) into the cached composed bitmap and returns
  // it (owned by the view). `key` comes in as clNone and goes out as the bitmap's key colour.
  TBitmap& ComposeFrame(int32_t index, TColor& key);
  int32_t ComposedIndex() const { return composedIndex_; }
  // The part of the client area that a tick to frame `target` repaints.
  TRect AreaChangedBy(int32_t target);
  TColor ComposedKeyColor() const { return composedKeyColor_; }
  TBitmap* ComposedBitmap() const { return composedBitmap_.get(); }

  void AdjustSize() override;
  bool CanAutoSize(int32_t& width, int32_t& height) override;
  TPaletteHandle GetPalette() override;

 protected:
  virtual void NotifyChange();
  virtual void NotifyFrameChanged();
  virtual void NotifyStart();
  virtual void NotifyStop();
  void Paint() override;
  void RenderPicture() override;

 private:
  void SetLayoutFlag(bool& field, bool value);
  void ReleaseDrawLockWhenIdle();
  void UpdateInterval();
  TRect FrameRect(TGIFFrame& frame);

  bool animate_ = false;
  std::unique_ptr<TGIFImage> image_;
  TThreadTimer* frameTimer_ = nullptr;  // owned through the component tree
  // Written under PictureLock, read also by paints that hold only the canvas lock.
  std::atomic<int32_t> frameIndex_ = 0;
  bool stretch_ = false;
  std::atomic<bool> loop_ = true;  // a plain property, read at every tick
  bool center_ = false;
  bool transparent_ = true;
  std::unique_ptr<TBitmap> composedBitmap_;
  int32_t composedIndex_ = -1;
  // The frame the last paint showed, or -1.
  int32_t shownIndex_ = -1;
  TColor composedKeyColor_ = clNone;
  // The bitmap of the previous fresh composition, kept so that the next fresh composition of
  // the same size reuses its memory instead of allocating a new screen-sized block.
  std::unique_ptr<TBitmap> spareBitmap_;
  // The replay of a fresh composition (fill, then frames from the start frame on by their
  // disposal) as it stood before its target was drawn. A later fresh composition with the same
  // start frame and fill continues from it instead of replaying from the start again; this is
  // what keeps pictures full of "restore to previous" frames from costing a replay per frame.
  struct TReplayCursor {
    std::unique_ptr<TBitmap> Bitmap;
    int32_t Start = -1;  // the start frame
    int32_t Next = -1;   // the frames Start .. Next-1 are replayed into Bitmap
    TColor Fill = clNone;
  } replay_;
  // Whether an opaque draw into `dest` covers every pixel the current paint may touch.
  bool CoversPaintArea(const TRect& dest);
  TRect PlacedRect(int32_t width, int32_t height);
  int32_t ClampedFrame(int32_t index) const;
  TGIFFrame* FrameShownAsItIs(const TRect& dest);
  bool ContinuesComposition(int32_t target);
  TBitmap& ComposeNext(int32_t target, TColor& key);
  TBitmap& ComposeAfresh(int32_t target, TColor& key);
  TColor FillColor(TColor& key);
  int32_t ReplayStart(int32_t target);
  void ReplayFrames(TBitmap& bitmap, int32_t start, int32_t target, TColor fill);
  bool asyncDrawing_ = false;
  // Held while the view draws from the timer's worker (AsyncDrawing).
  std::optional<TBitmap::TDrawLockScope> drawLock_;
};

// Registers TGIFAnimator (and the GIF picture kind) for window definitions; idempotent.
void RegisterViewClasses();
