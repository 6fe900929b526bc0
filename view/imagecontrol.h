// TImageControl: the window-less base of picture views. It paints flicker-free (every paint
// request is drawn into an off-screen bitmap and copied in one block transfer), fills its
// background in its parent's colour, and keeps a re-entrant picture lock that serialises the
// subclass's picture state between the user-interface thread and a timer's worker thread.
//
// Lock order, where more than one is held: PictureLock, then the control's canvas, then the
// canvas of the subclass's composed bitmap, then the canvases of the bitmaps drawn into it. The
// toolkit's paint path takes only canvas locks, never PictureLock. A worker never takes the
// parent's back-buffer lock: it paints into a bitmap of its own and hands the pixels to the
// user-interface thread (RedrawImmediately).
#pragma once

#include <atomic>
#include <memory>

#include "platform/core/dispatch.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/controls.h"

class TImageControl : public TGraphicControl {
 public:
  BONUS_CLASS_NAME(TImageControl)
  explicit TImageControl(TComponent* owner);
  ~TImageControl() override;

  void AcquirePictureLock() { pictureLock_.lock(); }
  void ReleasePictureLock() { pictureLock_.unlock(); }
  TReentrantLock& PictureLock() { return pictureLock_; }

  // The buffered paint request (see the header comment).
  void HandlePaintRequest(TDeviceContext* dc) override;
  // Fills the client area with the control's colour, then runs RenderPicture.
  void PaintContent();
  // The dashed outline shown in design mode only.
  void DrawDesignOutline();
  // Draws the control now: through the toolkit's immediate repaint on the user-interface
  // thread; on a worker, into a bitmap of its own that the user-interface thread then puts on
  // the parent's surface and presents. Limited to `changed` (client coordinates) where only
  // that part changed.
  void RedrawImmediately();
  void RedrawImmediately(const TRect& changed);
  // Tells the parent form that the picture's palette changed; true when it was told.
  bool ApplyPaletteChange();
  // The common step after any change of picture, layout flags, frame or animation state.
  void RefreshAfterChange();

  bool InRender() const { return inRender_; }
  bool InBufferPass() const { return inBufferPass_; }

 protected:
  // Draws the picture onto the control's canvas; called only by PaintContent.
  virtual void RenderPicture() = 0;

  // The picture whose palette this base watches; the subclass points it at its picture.
  TGraphic* PictureRef = nullptr;

 private:
  bool inRender_ = false;
  bool inBufferPass_ = false;
  TReentrantLock pictureLock_;
  // Cleared by the destructor, so that pixels a worker handed over after that are dropped.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

// True while a view draws from a worker thread: every plain drawing of a non-empty bitmap then
// holds that bitmap's canvas lock (TBitmap::TDrawLockScope, which such a view holds).
bool BitmapDrawLockInstalled();
