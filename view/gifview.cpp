#include "view/gifview.h"

#include <algorithm>
#include <mutex>

#include "platform/core/rtti.h"
#include "platform/gfx/pixel_ops.h"
#include "platform/ui/parent_background.h"
#include "platform/ui/toolkit_classes.h"

namespace {

// Holds a re-entrant lock for a scope.
using TPictureLockGuard = std::lock_guard<TReentrantLock>;

// Whether drawing the frame writes every pixel of a `width` x `height` screen: an opaque frame (no
// key colour, a bitmap that keys nothing) placed exactly over it. A fresh composition that starts
// with such a frame needs no fill first; on a large screen the fill costs as much memory traffic as
// the frame.
bool CoversOpaquely(TGIFFrame& frame, int32_t width, int32_t height) {
  if (frame.KeyColor != clNone || frame.FrameOrigin.X != 0 || frame.FrameOrigin.Y != 0 ||
      frame.FrameWidth() != width || frame.FrameHeight() != height)
    return false;
  TBitmap& pixels = frame.FrameBitmap();
  return !pixels.IsTransparent() && pixels.Width() == width && pixels.Height() == height;
}

}  // namespace

TGIFAnimator::TGIFAnimator(TComponent* owner) : TImageControl(owner) {
  frameTimer_ = new TThreadTimer(this);
  // The picture exists before AutoSize is switched on, whose size adjustment looks at it (and
  // does nothing while it is empty).
  image_ = std::make_unique<TGIFImage>();
  SetAutoSize(true);
  PictureRef = image_.get();
  image_->OnChange = [this](TObject* sender) { HandlePictureChange(sender); };
}

TGIFAnimator::~TGIFAnimator() {
  SetState(csDestroying);
  OnStart = nullptr;
  OnStop = nullptr;
  OnChange = nullptr;
  OnFrameChanged = nullptr;
  // Stops the timer and waits for a tick running on the worker: it uses what is freed below.
  SetAnimate(false);
  composedBitmap_.reset();
  spareBitmap_.reset();
  image_->OnChange = nullptr;
  PictureRef = nullptr;
  image_.reset();
}

uint32_t TGIFAnimator::CurrentFrameDelay() {
  if (image_->FrameCount() <= 1 || !image_->HasFrame(frameIndex_)) return 0;
  // The true delay: a frame that waits 100 s must not tick after the 34 s its 16-bit DelayMs
  // holds (or after 50 ms, for 65.54 s).
  const uint32_t delay = image_->FrameAt(frameIndex_).TrueDelayMs();
  return std::clamp<uint32_t>(delay, 50, 10000);
}

void TGIFAnimator::HandlePictureChange(TObject*) {
  {
    TPictureLockGuard lock(PictureLock());
    composedIndex_ = shownIndex_ = -1;
    // The bitmaps' memory stays for the next picture's compositions; their contents are stale.
    if (composedBitmap_) spareBitmap_ = std::move(composedBitmap_);
    composedKeyColor_ = clNone;
    replay_.Start = replay_.Next = -1;
    replay_.Fill = clNone;
    coverScan_ = {};
    pictureTransparent_.reset();
    frameIndex_ = image_->CurrentFrameIndex;
    // A current frame beyond the picture's frames gets interval 0: nothing to step to.
    if (frameIndex_ >= 0 && image_->FrameCount() > 0) frameTimer_->SetInterval(CurrentFrameDelay());
  }
  RefreshAfterChange();
  NotifyChange();
}

void TGIFAnimator::SetImage(TGIFImage* picture) {
  // The copy fires the picture's change event, so HandlePictureChange runs inside the lock.
  TPictureLockGuard lock(PictureLock());
  image_->CopyContentsFrom(picture);
}

void TGIFAnimator::SetAnimate(bool value) {
  if (value == animate_) return;
  if (value) {
    frameTimer_->SetOnTimer([this](TObject* sender) { AdvanceFrame(sender); });
    frameTimer_->SetEnabled(true);
    animate_ = frameTimer_->Enabled();
    NotifyStart();
    return;
  }
  frameTimer_->SetEnabled(false);
  frameTimer_->SetOnTimer(nullptr);
  animate_ = false;
  ReleaseDrawLockWhenIdle();
  NotifyStop();
  RefreshAfterChange();
}

void TGIFAnimator::SetAsyncDrawing(bool value) {
  if (value == asyncDrawing_) return;
  TPictureLockGuard lock(PictureLock());
  if (value) drawLock_.emplace();
  frameTimer_->SetSyncEvent(!value);
  asyncDrawing_ = value;
  ReleaseDrawLockWhenIdle();
}

// The timer's interval follows the frame on show; without one it is left alone.
void TGIFAnimator::UpdateInterval() {
  if (image_->HasFrame(frameIndex_)) frameTimer_->SetInterval(CurrentFrameDelay());
}

// A tick may run on the worker while the timer runs, also one that began before AsyncDrawing
// was switched off; stopping the timer on the user-interface thread waits for it to end. Only
// then is nothing drawn from the worker any more.
void TGIFAnimator::ReleaseDrawLockWhenIdle() {
  if (!asyncDrawing_ && !frameTimer_->Enabled()) drawLock_.reset();
}

void TGIFAnimator::SetLayoutFlag(bool& field, bool value) {
  if (value == field) return;
  {
    TPictureLockGuard lock(PictureLock());
    field = value;
  }
  RefreshAfterChange();
  if (animate_) Repaint();
}

void TGIFAnimator::SetCenter(bool value) {
  SetLayoutFlag(center_, value);
}
void TGIFAnimator::SetStretch(bool value) {
  SetLayoutFlag(stretch_, value);
}
void TGIFAnimator::SetTransparent(bool value) {
  SetLayoutFlag(transparent_, value);
}

void TGIFAnimator::SetFrameIndex(int32_t value) {
  if (value == frameIndex_ || !image_->HasFrame(value)) return;
  {
    TPictureLockGuard lock(PictureLock());
    frameIndex_ = value;
    UpdateInterval();
  }
  NotifyFrameChanged();
  RefreshAfterChange();
}

void TGIFAnimator::AdjustSize() {
  if (HasState(csReading) || !AutoSize() || image_->IsEmpty()) return;
  SetBounds(Left(), Top(), image_->LogicalScreenWidth(), image_->LogicalScreenHeight());
}

bool TGIFAnimator::CanAutoSize(int32_t& width, int32_t& height) {
  if (HasState(csDesigning) || image_->IsEmpty()) return true;
  const TAlign align = Align();
  if (align == alNone || align == alLeft || align == alRight) width = image_->LogicalScreenWidth();
  if (align == alNone || align == alTop || align == alBottom)
    height = image_->LogicalScreenHeight();
  return true;
}

TPaletteHandle TGIFAnimator::GetPalette() {
  return image_->IsEmpty() ? nullptr : image_->PicturePalette();
}

void TGIFAnimator::NotifyChange() {
  if (OnChange) OnChange(this);
}
void TGIFAnimator::NotifyFrameChanged() {
  if (OnFrameChanged) OnFrameChanged(this);
}
void TGIFAnimator::NotifyStart() {
  if (OnStart) OnStart(this);
}
void TGIFAnimator::NotifyStop() {
  if (OnStop) OnStop(this);
}

void TGIFAnimator::Paint() {
  PaintContent();
  if (PictureTransparent() || image_->IsEmpty()) DrawDesignOutline();
}

void TGIFAnimator::AdvanceFrame(TObject*) {
  // The lock comes before the checks: on a worker, the picture may be changing under the
  // user-interface thread's lock until we hold it.
  TPictureLockGuard pictureLock(PictureLock());
  if (HasControlState(csPaintCopy) || !Visible() || image_->FrameCount() < 2 ||
      Parent() == nullptr || !Parent()->HandleAllocated())
    return;
  frameIndex_ = frameIndex_ < image_->FrameCount() - 1 ? frameIndex_ + 1 : 0;
  {
    // The interval is set after the frame is drawn, also when drawing fails, so that each
    // frame stays on the screen for its own delay.
    struct TIntervalUpdate {
      TGIFAnimator& view;
      ~TIntervalUpdate() { view.UpdateInterval(); }
    } intervalUpdate{*this};
    TCanvasLock canvasLock(Canvas());
    if (asyncDrawing_ && OnFrameChanged)
      frameTimer_->Synchronize([this] { NotifyFrameChanged(); });
    else
      NotifyFrameChanged();
    RedrawImmediately(AreaChangedBy(frameIndex_));
  }
  if (!loop_ && frameIndex_ == 0) {
    if (asyncDrawing_)
      frameTimer_->Synchronize([this] { FinishAnimation(); });
    else
      FinishAnimation();
  }
}

void TGIFAnimator::FinishAnimation() {
  SetAnimate(false);
  // In a designer the form would be marked modified here; this toolkit has no designer.
}

TRect TGIFAnimator::FrameRect(TGIFFrame& frame) {
  return TRect::FromSize(frame.FrameOrigin.X, frame.FrameOrigin.Y, frame.FrameWidth(),
                         frame.FrameHeight());
}

int32_t TGIFAnimator::ReplayFrames(TBitmap& bitmap, int32_t start, int32_t target, TColor fill) {
  TGIFImage& image = *image_;
  TCanvas& canvas = bitmap.Canvas();
  int32_t next = start;
  if (replay_.Bitmap && replay_.Start == start && replay_.Fill == ColorToRGB(fill) &&
      replay_.Next <= target && replay_.Bitmap->Width() == bitmap.Width() &&
      replay_.Bitmap->Height() == bitmap.Height()) {
    TDeviceContext dc(bitmap.Surface());
    CopySurface(dc, 0, 0, replay_.Bitmap->Surface());
    next = replay_.Next;
  } else if (start < target ||
             !CoversOpaquely(image.FrameAt(target), bitmap.Width(), bitmap.Height())) {
    canvas.FillRect({0, 0, bitmap.Width(), bitmap.Height()});
  }
  for (int32_t j = next; j < target; ++j) {
    TGIFFrame& frame = image.FrameAt(j);
    if (LeavesImage(frame.DisposalMethod))
      frame.DrawFrame(canvas, FrameRect(frame), true);
    else if (frame.DisposalMethod == TDisposalMethod::dmRestoreBackground && j > start)
      canvas.FillRect(FrameRect(frame));
  }
  // Only worth keeping where a replay happened; a cursor at the start frame saves nothing.
  if (target > start) {
    if (!replay_.Bitmap) replay_.Bitmap = std::make_unique<TBitmap>();
    replay_.Bitmap->SetSize(bitmap.Width(), bitmap.Height());
    TDeviceContext dc(replay_.Bitmap->Surface());
    CopySurface(dc, 0, 0, bitmap.Surface());
    replay_.Start = start;
    replay_.Next = target;
    replay_.Fill = ColorToRGB(fill);
  }
  return next;
}

// Clamped at 0 as well: an index of -1 would otherwise fail on every paint.
int32_t TGIFAnimator::ClampedFrame(int32_t index) const {
  return std::max(0, std::min(index, image_->FrameCount() - 1));
}

TBitmap& TGIFAnimator::ComposeFrame(int32_t index, TColor& key) {
  // What the composed bitmap held may be on the screen; a paint that shows the new composition
  // says so afterwards.
  shownIndex_ = -1;
  const int32_t target = ClampedFrame(index);
  return ContinuesComposition(target) ? ComposeNext(target, key) : ComposeAfresh(target, key);
}

// The composed bitmap shows the frame before the target, whose disposal leaves what a step needs.
bool TGIFAnimator::ContinuesComposition(int32_t target) {
  return composedBitmap_ && composedIndex_ >= 0 && composedIndex_ == target - 1 &&
         image_->FrameAt(composedIndex_).DisposalMethod != TDisposalMethod::dmRestorePrevious;
}

// One step: the previous frame disposed of, the target drawn over what is left.
TBitmap& TGIFAnimator::ComposeNext(int32_t target, TColor& key) {
  TBitmap& bitmap = *composedBitmap_;
  key = composedKeyColor_;
  TCanvas& canvas = bitmap.Canvas();
  TCanvasLock bitmapLock(canvas);
  // The brush still holds the fill colour of the fresh composition that began this bitmap.
  TGIFFrame& previous = image_->FrameAt(composedIndex_);
  if (previous.DisposalMethod == TDisposalMethod::dmRestoreBackground)
    canvas.FillRect(FrameRect(previous));
  TGIFFrame& frame = image_->FrameAt(target);
  frame.DrawFrame(canvas, FrameRect(frame), true);
  composedIndex_ = target;
  composedFrom_ = target;
  return bitmap;
}

// A screen-sized bitmap filled afresh, the frames before the target replayed into it from the
// last one that covers the screen, then the target.
TBitmap& TGIFAnimator::ComposeAfresh(int32_t target, TColor& key) {
  TGIFImage& image = *image_;
  // Nothing is allocated for a screen over the picture's pixel budget.
  RequirePixelBudget("logical screen", image.LogicalScreenWidth(), image.LogicalScreenHeight(),
                     image.MaxPixels);
  if (composedBitmap_) spareBitmap_ = std::move(composedBitmap_);
  std::unique_ptr<TBitmap> fresh =
      spareBitmap_ ? std::move(spareBitmap_) : std::make_unique<TBitmap>();
  // A reused bitmap starts like a new one: opaque, no transparent colour.
  fresh->SetTransparent(false);
  fresh->SetTransparentColor(clDefault);
  TCanvas& canvas = fresh->Canvas();
  TCanvasLock bitmapLock(canvas);
  // Pictures are drawn on a 32-bit surface: every colour shows as itself, so there is no
  // palette to select and the nearest colour of a colour is the colour.
  fresh->SetSize(image.LogicalScreenWidth(), image.LogicalScreenHeight());
  const TColor fill = FillColor(key);
  canvas.Brush.Color = PaletteRelative(fill);
  canvas.Brush.Style = TBrushStyle::bsSolid;
  const int32_t from = ReplayFrames(*fresh, ReplayStart(target), target, fill);
  TGIFFrame& frame = image.FrameAt(target);
  frame.DrawFrame(canvas, FrameRect(frame), true);
  if (key != clNone && transparent_) {
    fresh->SetTransparentColor(PaletteRelative(key));
    fresh->SetTransparent(true);
  }
  composedBitmap_ = std::move(fresh);
  composedIndex_ = target;
  composedFrom_ = from;
  composedKeyColor_ = key;
  return *composedBitmap_;
}

// The colour a fresh composition starts from: the current frame's key colour, which then keys
// the composed bitmap too; else the picture's background when the picture is transparent; else
// the window colour.
TColor TGIFAnimator::FillColor(TColor& key) {
  const int32_t current = image_->CurrentFrameIndex;
  const TGIFFrame& fillSource = image_->FrameAt(image_->HasFrame(current) ? current : 0);
  if (fillSource.KeyColor != clNone) {
    key = ColorToRGB(fillSource.KeyColor);
    return key;
  }
  if (image_->BackgroundColor != clNone && PictureTransparent()) return image_->BackgroundColor;
  return clWindow;
}

bool TGIFAnimator::PictureTransparent() {
  if (!pictureTransparent_) pictureTransparent_ = image_->IsTransparent();
  return *pictureTransparent_;
}

// Whether the frame is as large as the screen; only the size is compared, not the origin.
bool TGIFAnimator::CoversScreen(TGIFFrame& frame) {
  return frame.FrameWidth() == image_->LogicalScreenWidth() &&
         frame.FrameHeight() == image_->LogicalScreenHeight();
}

// The frame to replay from: the last one up to the target that covers the whole screen and
// leaves nothing of what is under it: the target itself when it has no key colour, an earlier
// frame also when its disposal clears it to the background.
int32_t TGIFAnimator::ReplayStart(int32_t target) {
  TGIFImage& image = *image_;
  if (target <= 0) return 0;
  TGIFFrame& last = image.FrameAt(target);
  if (CoversScreen(last) && last.KeyColor == clNone) return target;
  const auto coversForLater = [&](int32_t index) {
    TGIFFrame& frame = image.FrameAt(index);
    return CoversScreen(frame) && (frame.KeyColor == clNone ||
                                   frame.DisposalMethod == TDisposalMethod::dmRestoreBackground);
  };
  TCoverScan& scan = coverScan_;
  if (target < scan.ScannedTo && scan.LastCover >= target) {
    // A jump back before the last cover found: searched afresh, the scan kept as it is.
    for (int32_t start = target - 1; start > 0; --start)
      if (coversForLater(start)) return start;
    return 0;
  }
  for (; scan.ScannedTo < target; ++scan.ScannedTo)
    if (coversForLater(scan.ScannedTo)) scan.LastCover = scan.ScannedTo;
  return scan.LastCover;
}

void TGIFAnimator::RenderPicture() {
  TGIFImage& image = *image_;
  const bool showsParent = PictureTransparent() || image.IsEmpty();
  if (image.IsEmpty() || image.LogicalScreenWidth() <= 0 || image.LogicalScreenHeight() <= 0) {
    if (showsParent) PaintParentBackground(*this, Canvas());
    return;
  }
  TColor key = clNone;
  TBitmap* composed = nullptr;
  try {
    const TRect screen = PlacedRect(image.LogicalScreenWidth(), image.LogicalScreenHeight());
    if (TGIFFrame* frame = FrameShownAsItIs(screen)) {
      if (showsParent && !CoversPaintArea(screen)) PaintParentBackground(*this, Canvas());
      frame->DrawFrame(Canvas(), screen, true);
      // A copy painted for another control's background is not what the screen shows here.
      shownIndex_ = HasControlState(csPaintCopy) ? -1 : ClampedFrame(frameIndex_);
      return;
    }
    composed = &ComposeFrame(frameIndex_, key);
    if (!HasControlState(csPaintCopy)) shownIndex_ = composedIndex_;
  } catch (...) {
    shownIndex_ = -1;
    if (showsParent) PaintParentBackground(*this, Canvas());
    throw;
  }
  TBitmap& bitmap = *composed;
  const int32_t width = bitmap.Width(), height = bitmap.Height();
  const TRect dest = PlacedRect(width, height);
  const bool keyed = key != clNone && transparent_;
  // The parent shows through where the picture is transparent or does not reach; an opaque
  // picture over everything this paint may touch hides it, and painting it would be wasted.
  if (showsParent && (keyed || bitmap.IsTransparent() || !CoversPaintArea(dest)))
    PaintParentBackground(*this, Canvas());
  TCanvasLock bitmapLock(bitmap.Canvas());
  if (keyed)
    DrawBitmapKeyed(Canvas(), dest.Left, dest.Top, dest.Width(), dest.Height(),
                    {0, 0, width, height}, bitmap, key);
  else
    Canvas().StretchDraw(dest, bitmap);
}

// The part of the client area that showing frame `target` changes: where the step from the
// frame before draws, when the view shows that frame and the composition continues from it;
// else all of it.
TRect TGIFAnimator::AreaChangedBy(int32_t target) {
  TGIFImage& image = *image_;
  if (!image.HasFrame(target) || shownIndex_ != target - 1 || !ContinuesComposition(target))
    return ClientRect();
  const int32_t width = composedBitmap_->Width(), height = composedBitmap_->Height();
  const TRect placed = PlacedRect(width, height);
  if (placed.Width() != width || placed.Height() != height) return ClientRect();
  TGIFFrame& frame = image.FrameAt(target);
  TGIFFrame& previous = image.FrameAt(target - 1);
  TRect changed = FrameRect(frame);
  if (previous.DisposalMethod == TDisposalMethod::dmRestoreBackground)
    changed = changed.Union(FrameRect(previous));
  return changed.Intersect({0, 0, width, height}).Offset(placed.Left, placed.Top);
}

// Where a picture of this size lands in the client area.
TRect TGIFAnimator::PlacedRect(int32_t width, int32_t height) {
  if (stretch_) return {0, 0, ClientWidth(), ClientHeight()};
  if (center_)
    return TRect::FromSize((ClientWidth() - width) / 2, (ClientHeight() - height) / 2, width,
                           height);
  return {0, 0, width, height};
}

// The frame to paint when its composition would be the frame itself, unstretched and unkeyed:
// it covers the screen opaquely and the fill would key nothing. Drawn straight onto the canvas
// it costs one write of the screen instead of three (composition, then its copy). Only where
// the next frame needs nothing of it either: it would otherwise be composed for that one.
TGIFFrame* TGIFAnimator::FrameShownAsItIs(const TRect& dest) {
  TGIFImage& image = *image_;
  const int32_t width = image.LogicalScreenWidth(), height = image.LogicalScreenHeight();
  if (dest.Width() != width || dest.Height() != height) return nullptr;
  const int32_t target = ClampedFrame(frameIndex_);
  const int32_t next = target + 1;
  if (next < image.FrameCount() && ReplayStart(next) != next) return nullptr;
  TColor key = clNone;
  FillColor(key);
  if (key != clNone && transparent_) return nullptr;
  TGIFFrame& frame = image.FrameAt(target);
  return CoversOpaquely(frame, width, height) ? &frame : nullptr;
}

bool TGIFAnimator::CoversPaintArea(const TRect& dest) {
  const TDeviceContext& dc = *Canvas().Handle();
  const TRect area = dc.Clip().Intersect(dc.Surface().Bounds());
  const TRect placed = dest.Offset(dc.Origin().X, dc.Origin().Y);
  return area.IsEmpty() || area.Intersect(placed) == area;
}

// ---------------------------------------------------------------------------------------------
// Registration

namespace {

const TClassInfo& TGIFAnimatorClass() {
  static const TClassInfo info{
      "TGIFAnimator",
      &TGraphicControlClass(),
      CreateComponent<TGIFAnimator>(),
      {
          BooleanProperty<TGIFAnimator>("AsyncDrawing", &TGIFAnimator::SetAsyncDrawing, false),
          BooleanProperty<TGIFAnimator>("Animate", &TGIFAnimator::SetAnimate, false),
          BooleanProperty<TGIFAnimator>("AutoSize", &TGIFAnimator::SetAutoSize, true),
          BooleanProperty<TGIFAnimator>("Center", &TGIFAnimator::SetCenter, false),
          StringProperty<TGIFAnimator>("Description", &TGIFAnimator::SetDescription),
          IntegerProperty<TGIFAnimator>("FrameIndex", &TGIFAnimator::SetFrameIndex, 0),
          ObjectProperty<TGIFAnimator>(
              "Image", [](TGIFAnimator& view) -> TObject* { return &view.Image(); },
              TGraphicClass()),
          BooleanProperty<TGIFAnimator>("Loop", &TGIFAnimator::SetLoop, true),
          BooleanProperty<TGIFAnimator>("Stretch", &TGIFAnimator::SetStretch, false),
          BooleanProperty<TGIFAnimator>("Transparent", &TGIFAnimator::SetTransparent, true),
          EventProperty<TGIFAnimator>("OnChange", &TGIFAnimator::OnChange),
          EventProperty<TGIFAnimator>("OnFrameChanged", &TGIFAnimator::OnFrameChanged),
          EventProperty<TGIFAnimator>("OnStart", &TGIFAnimator::OnStart),
          EventProperty<TGIFAnimator>("OnStop", &TGIFAnimator::OnStop),
      },
      {},
      {}};
  return info;
}

}  // namespace

void RegisterViewClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterToolkitClasses();
    RegisterGIFPictureKind();
    RegisterClass(TGIFAnimatorClass());
  });
}
