#include "view/imagecontrol.h"

#include "platform/gfx/pixel_ops.h"
#include "platform/ui/forms.h"

namespace {

// Restores a flag on every exit.
class TFlagScope {
 public:
  TFlagScope(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
  ~TFlagScope() { flag_ = saved_; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

}  // namespace

TImageControl::TImageControl(TComponent* owner) : TGraphicControl(owner) {
  SetControlStyle(csCaptureMouse | csClickEvents | csOpaque | csDoubleClicks | csReplicatable);
  SetBounds(Left(), Top(), 105, 105);
  SetParentColor(true);
}

TImageControl::~TImageControl() {
  *alive_ = false;
}

void TImageControl::HandlePaintRequest(TDeviceContext* dc) {
  if (inBufferPass_) {
    TGraphicControl::HandlePaintRequest(dc);
    return;
  }
  if (dc == nullptr) return;
  TCanvasLock canvasLock(Canvas());
  // Only the part of the client area that the request may change is buffered: an animation
  // frame that changes a small part of a large picture costs that part.
  const TPoint origin = dc->Origin();
  const TRect area = ClientRect().Intersect(
      dc->Clip().Intersect(dc->Surface().Bounds()).Offset(-origin.X, -origin.Y));
  if (area.IsEmpty()) return;
  // A fresh buffer per request; the paint operation covers every pixel with its fill.
  TBitmap buffer;
  buffer.SetSize(area.Width(), area.Height());
  TDeviceContext memoryDC(buffer.Surface());
  memoryDC.SetOrigin({-area.Left, -area.Top});
  {
    TFlagScope bufferPass(inBufferPass_, true);
    TGraphicControl::HandlePaintRequest(&memoryDC);
  }
  CopySurface(*dc, area.Left, area.Top, buffer.Surface());
}

void TImageControl::PaintContent() {
  TCanvas& canvas = Canvas();
  canvas.Brush.Color = Color();
  canvas.Brush.Style = TBrushStyle::bsSolid;
  canvas.FillRect({0, 0, ClientWidth(), ClientHeight()});
  TFlagScope render(inRender_, true);
  RenderPicture();
}

void TImageControl::DrawDesignOutline() {
  if (!HasState(csDesigning)) return;
  TCanvas& canvas = Canvas();
  canvas.Pen.Style = TPenStyle::psDash;
  canvas.Brush.Style = TBrushStyle::bsClear;
  canvas.Rectangle({0, 0, Width(), Height()});
}

void TImageControl::RedrawImmediately() {
  RedrawImmediately(ClientRect());
}

void TImageControl::RedrawImmediately(const TRect& changed) {
  if (IsUIThread()) {
    RepaintArea(changed);
    return;
  }
  TWinControl* parent = Parent();
  if (parent == nullptr || !parent->HandleAllocated()) return;
  const TRect area = changed.Intersect(ClientRect());
  if (area.IsEmpty()) return;
  const TRect bounds = area.Offset(Left(), Top());
  // The bitmap is already off the screen: the control paints straight into it (the buffer
  // pass), and its pixels reach the parent's surface in one copy.
  auto pixels = std::make_shared<TBitmap>();
  pixels->SetSize(bounds.Width(), bounds.Height());
  TDeviceContext dc(pixels->Surface());
  dc.SetOrigin({-area.Left, -area.Top});
  {
    TCanvasLock canvasLock(Canvas());
    TFlagScope bufferPass(inBufferPass_, true);
    TGraphicControl::HandlePaintRequest(&dc);
  }
  // The pixels reach the parent's surface on the user-interface thread, which owns it; the
  // window handle is looked up again there, as the window may be gone by then.
  const THandle window = parent->Handle();
  PostToUIThread([pixels, window, bounds, alive = alive_] {
    if (!*alive || Application == nullptr) return;
    TWinControl* target = Application->FindWindow(window);
    if (target == nullptr) return;
    {
      TCanvasLock backLock(target->BackBuffer().Canvas());
      TDeviceContext back(target->BackBuffer().Surface());
      CopySurface(back, bounds.Left, bounds.Top, pixels->Surface());
    }
    target->PresentRect(bounds);
  });
}

std::string TImageControl::AccessibleName() const {
  if (!description_.empty()) return description_;
  const TCustomForm* form = ParentForm();
  return form ? form->Caption() : std::string();
}

bool TImageControl::ApplyPaletteChange() {
  if (!Visible() || HasState(csLoading) || PictureRef == nullptr || !PictureRef->PaletteDirty())
    return false;
  if (GetPalette() == nullptr) {
    PictureRef->SetPaletteDirty(false);
    return false;
  }
  TCustomForm* form = ParentForm();
  if (form == nullptr || !form->Active() || !form->HandleAllocated()) return false;
  if (inRender_) {
    TMessage message{kMessageQueryNewPalette, 0, 0, 0};
    form->WndProc(message);
  } else if (Application != nullptr) {
    Application->PostMessage(form->Handle(), kMessageQueryNewPalette, 0, 0);
  }
  PictureRef->SetPaletteDirty(false);
  return true;
}

void TImageControl::RefreshAfterChange() {
  if (HasState(csDestroying)) return;
  AdjustSize();
  if (PictureRef != nullptr && ApplyPaletteChange() && inRender_ && Parent() != nullptr)
    Parent()->Update();
  if (!inRender_) Invalidate();
}

bool BitmapDrawLockInstalled() {
  return TBitmap::DrawLockActive();
}
