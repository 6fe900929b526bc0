#include "platform/ui/controls.h"

#include <algorithm>

#include "platform/core/error.h"
#include "platform/ui/forms.h"

// ---- TControl ----

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
  SetState(csDestroying);
  if (auto* form = ParentForm(); form && form->captured_ == this) form->captured_ = nullptr;
  if (parent_) parent_->RemoveControl(this);
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_) {
    parent_->InvalidateRect(bounds_, true);
    parent_->RemoveControl(this);
  }
  parent_ = parent;
  if (parent_) {
    parent_->InsertControl(this);
    Invalidate();
  }
}

TCustomForm* TControl::ParentForm() const {
  const TControl* c = this;
  while (c->parent_) c = c->parent_;
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(c));
}

void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  if (autoSize_ && !CanAutoSize(width, height)) {
    width = Width();
    height = Height();
  }
  const TRect next = TRect::FromSize(left, top, std::max(width, 0), std::max(height, 0));
  if (next == bounds_) return;
  if (parent_ && visible_) parent_->InvalidateRect(bounds_, true);
  bounds_ = next;
  Invalidate();
}

void TControl::SetVisible(bool value) {
  if (value == visible_) return;
  if (parent_) parent_->InvalidateRect(bounds_, true);
  visible_ = value;
}

void TControl::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  EnabledChanged();
}

TColor TControl::Color() const {
  return parentColor_ && parent_ ? parent_->Color() : color_;
}

void TControl::SetColor(TColor value) {
  if (value == color_ && !parentColor_) return;
  color_ = value;
  parentColor_ = false;
  ColorChanged();
}

void TControl::SetParentColor(bool value) {
  if (value == parentColor_) return;
  // Keep the colour that was shown, so switching back off changes nothing visible.
  if (!value && parent_) color_ = parent_->Color();
  parentColor_ = value;
  ColorChanged();
}

const TFont& TControl::Font() const {
  return parentFont_ && parent_ ? parent_->Font() : font_;
}

void TControl::SetFont(const TFont& font) {
  if (font == font_ && !parentFont_) return;
  font_ = font;
  parentFont_ = false;
  FontChanged();
}

void TControl::SetParentFont(bool value) {
  if (value == parentFont_) return;
  if (!value && parent_) font_ = parent_->Font();
  parentFont_ = value;
  FontChanged();
}

void TControl::SetCaption(const std::string& value) {
  if (value == caption_) return;
  caption_ = value;
  TextChanged();
}

void TControl::SetAlign(TAlign value) {
  align_ = value;
}

void TControl::SetAutoSize(bool value) {
  if (value == autoSize_) return;
  autoSize_ = value;
  if (autoSize_) AdjustSize();
}

void TControl::AdjustSize() {
  SetBounds(Left(), Top(), Width(), Height());
}

bool TControl::CanAutoSize(int32_t&, int32_t&) {
  return true;
}

void TControl::SetControlState(TControlStateFlag flag, bool on) {
  if (on)
    controlState_ |= flag;
  else
    controlState_ &= ~static_cast<uint32_t>(flag);
}

void TControl::ParentChanged() {
  if (parentColor_ || parentFont_) Invalidate();
}

void TControl::Invalidate() {
  if (parent_ && visible_) parent_->InvalidateRect(bounds_, !HasStyle(csOpaque));
}

void TControl::Repaint() {
  RepaintArea(ClientRect());
}

void TControl::RepaintArea(const TRect& area) {
  if (!parent_ || !visible_) return;
  parent_->RepaintControl(this, area);
}

void TControl::Update() {
  if (parent_) parent_->Update();
}

bool TControl::MouseCapture() const {
  const TCustomForm* form = ParentForm();
  return form && form->captured_ == this;
}

void TControl::SetMouseCapture(bool value) {
  TCustomForm* form = ParentForm();
  if (!form || form == this) return;
  if (value) {
    form->captured_ = this;
  } else if (form->captured_ == this) {
    form->captured_ = nullptr;
  }
  if (form->NativeWindow()) form->NativeWindow()->SetMouseCapture(form->captured_ != nullptr);
}

TPoint TControl::ClientToForm(TPoint p) const {
  for (const TControl* c = this; c->parent_; c = c->parent_) p = {p.X + c->Left(), p.Y + c->Top()};
  return p;
}

TPoint TControl::FormToClient(TPoint p) const {
  const TPoint origin = ClientToForm({0, 0});
  return {p.X - origin.X, p.Y - origin.Y};
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == mbLeft) {
    if (HasStyle(csCaptureMouse)) SetMouseCapture(true);
    if (HasStyle(csClickEvents)) SetControlState(csClicked, true);
    SetControlState(csLButtonDown, true);
    if ((shift & ssDouble) && HasStyle(csDoubleClicks)) DblClick();
  }
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == mbLeft) {
    const bool clicked = HasControlState(csClicked);
    SetControlState(csClicked, false);
    SetControlState(csLButtonDown, false);
    SetMouseCapture(false);
    if (clicked && ClientRect().Contains({x, y})) Click();
  }
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

// ---- TGraphicControl ----

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner) {}

TGraphicControl::~TGraphicControl() {
  // Repaint what lies under the control; the parent may be destroyed first (then it is gone).
  if (Parent() && !Parent()->HasState(csDestroying)) Parent()->InvalidateRect(BoundsRect(), true);
}

namespace {
// Detaches the device context from a canvas for a scope, also when painting raises.
class TCanvasAttachment {
 public:
  TCanvasAttachment(TCanvas& canvas, TDeviceContext* dc) : canvas_(canvas) {
    canvas_.SetHandle(dc);
  }
  ~TCanvasAttachment() { canvas_.SetHandle(nullptr); }
  TCanvasAttachment(const TCanvasAttachment&) = delete;
  TCanvasAttachment& operator=(const TCanvasAttachment&) = delete;

 private:
  TCanvas& canvas_;
};
}  // namespace

void TGraphicControl::HandlePaintRequest(TDeviceContext* dc) {
  if (!dc) return;
  TCanvasLock lock(canvas_);
  TCanvasAttachment attachment(canvas_, dc);
  canvas_.Font = Font();
  Paint();
}

// ---- TWinControl ----

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {
  backBuffer_.SetPixelFormat(TPixelFormat::pf32bit);
}

TWinControl::~TWinControl() {
  SetState(csDestroying);
  // Children owned elsewhere stay alive; they must not point at a dead parent.
  for (TControl* c : controls_) c->parent_ = nullptr;
  controls_.clear();
  DestroyWnd();
}

void TWinControl::InsertControl(TControl* control) {
  controls_.push_back(control);
}

void TWinControl::RemoveControl(TControl* control) {
  std::erase(controls_, control);
}

TControl* TWinControl::ControlAtPos(TPoint p) const {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    if ((*it)->Visible() && (*it)->BoundsRect().Contains(p)) return *it;
  }
  return nullptr;
}

THandle TWinControl::HandleNeeded() {
  if (!handle_) CreateWnd();
  return handle_;
}

TWindowParams TWinControl::CreateParams() {
  return {Caption(), {ClientWidth(), ClientHeight()}, bsSizeable};
}

void TWinControl::CreateWnd() {
  auto* client = dynamic_cast<INativeWindowClient*>(this);
  if (!Application || !client) throw EOSError("Cannot create a window for " + Name());
  ResizeBackBuffer();
  window_ = Application->Backend().CreateNativeWindow(*client, CreateParams());
  handle_ = Application->RegisterWindow(this);
  invalid_ = ClientRect();
}

void TWinControl::DestroyWnd() {
  if (!handle_) return;
  if (Application) Application->UnregisterWindow(handle_);
  handle_ = 0;
  window_.reset();
}

void TWinControl::ResizeBackBuffer() {
  TCanvasLock lock(backBuffer_.Canvas());
  backBuffer_.SetSize(std::max(ClientWidth(), 1), std::max(ClientHeight(), 1));
}

void TWinControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  const TSize before{ClientWidth(), ClientHeight()};
  TControl::SetBounds(left, top, width, height);
  if (handle_ && (TSize{ClientWidth(), ClientHeight()} != before)) {
    ResizeBackBuffer();
    window_->SetClientSize({ClientWidth(), ClientHeight()});
    InvalidateRect(ClientRect(), true);
  }
}

void TWinControl::ColorChanged() {
  TControl::ColorChanged();
  InvalidateRect(ClientRect(), true);
  for (TControl* c : controls_) c->ParentChanged();
}

void TWinControl::FontChanged() {
  TControl::FontChanged();
  for (TControl* c : controls_) c->ParentChanged();
}

void TWinControl::InvalidateRect(const TRect& rect, bool) {
  const TRect r = rect.Intersect(ClientRect());
  if (r.IsEmpty()) return;
  invalid_ = invalid_.IsEmpty()
                 ? r
                 : TRect{std::min(invalid_.Left, r.Left), std::min(invalid_.Top, r.Top),
                         std::max(invalid_.Right, r.Right), std::max(invalid_.Bottom, r.Bottom)};
  // The paint cycle runs once the loop has handled what is already queued, as a window
  // system's paint message does.
  if (handle_ && !paintScheduled_ && Application) {
    paintScheduled_ = true;
    Application->PostMessage(handle_, WM_PAINT, 0, 0);
  }
}

void TWinControl::Update() {
  if (handle_ && HasInvalidRect()) PaintHandler();
}

void TWinControl::Repaint() {
  Invalidate();
  Update();
}

void TWinControl::EraseBackground(TDeviceContext& dc) {
  const TPixel pixel = ColorToPixel(Color());
  const TRect clip = dc.Clip();
  const TSurface& s = dc.Surface();
  for (int32_t y = clip.Top; y < clip.Bottom; ++y)
    std::fill(s.Row(y) + clip.Left, s.Row(y) + clip.Right, pixel);
}

void TWinControl::PaintControls(TDeviceContext& dc, const TRect& rect, size_t first) {
  for (size_t i = first; i < controls_.size(); ++i) {
    auto* control = dynamic_cast<TGraphicControl*>(controls_[i]);
    if (!control || !control->Visible() || !control->BoundsRect().Intersects(rect)) continue;
    const int level = dc.SaveState();
    dc.IntersectClip(control->BoundsRect().Intersect(rect));
    dc.OffsetOrigin(control->Left(), control->Top());
    struct TRestore {
      TDeviceContext& dc;
      int level;
      ~TRestore() { dc.RestoreState(level); }
    } restore{dc, level};
    control->HandlePaintRequest(&dc);
  }
}

void TWinControl::PaintHandler() {
  const TRect rect = invalid_;
  invalid_ = {};
  if (rect.IsEmpty()) return;
  {
    TCanvasLock lock(backBuffer_.Canvas());
    TDeviceContext dc(backBuffer_.Surface());
    dc.IntersectClip(rect);
    EraseBackground(dc);
    PaintControls(dc, rect);
  }
  PresentRect(rect);
}

void TWinControl::RepaintControl(TControl* control, const TRect& area) {
  if (!handle_) return;
  const auto it = std::find(controls_.begin(), controls_.end(), control);
  if (it == controls_.end()) return;
  const TRect rect = control->BoundsRect()
                         .Intersect(area.Offset(control->Left(), control->Top()))
                         .Intersect(ClientRect());
  if (rect.IsEmpty()) return;
  {
    TCanvasLock lock(backBuffer_.Canvas());
    TDeviceContext dc(backBuffer_.Surface());
    dc.IntersectClip(rect);
    // A control that does not cover its rectangle needs the background under it first.
    if (!control->HasStyle(csOpaque)) EraseBackground(dc);
    PaintControls(dc, rect, static_cast<size_t>(it - controls_.begin()));
  }
  PresentRect(rect);
}

TDeviceContext TWinControl::ParentDeviceContext() {
  return TDeviceContext(backBuffer_.Surface());
}

void TWinControl::PresentRect(const TRect& rect) {
  if (window_) window_->Present(rect.Intersect(ClientRect()));
}

void TWinControl::WndProc(TMessage& message) {
  if (message.Msg == WM_PAINT) {
    paintScheduled_ = false;
    Update();
  } else if (message.Msg == WM_CLOSE) {
    if (auto* form = dynamic_cast<TCustomForm*>(this)) form->Close();
  }
}

// ---- TCustomForm ----

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
  SetControlStyle(0);
  bounds_ = TRect::FromSize(0, 0, 320, 240);
  // A form is hidden until shown; the message loop shows the main form.
  SetVisible(false);
}

TCustomForm::~TCustomForm() {
  SetState(csDestroying);
  if (Application) Application->FormActivated(this, false);
  // The window goes before the members it reads from (the back buffer).
  DestroyWnd();
}

void TCustomForm::TextChanged() {
  if (INativeWindow* window = NativeWindow()) window->SetCaption(Caption());
  TWinControl::TextChanged();
}

TWindowParams TCustomForm::CreateParams() {
  return {Caption(), {ClientWidth(), ClientHeight()}, borderStyle_};
}

void TCustomForm::CreateWnd() {
  TWinControl::CreateWnd();
}

void TCustomForm::Show() {
  HandleNeeded();
  SetVisible(true);
  window_->Show(position_ == poScreenCenter || position_ == poDesktopCenter);
  InvalidateRect(ClientRect(), true);
}

void TCustomForm::Hide() {
  if (window_) window_->Hide();
  SetVisible(false);
}

void TCustomForm::Close() {
  if (OnClose) OnClose(this);
  if (Application && Application->MainForm() == this)
    Application->Terminate();
  else
    Hide();
}

void TCustomForm::Loaded() {
  TWinControl::Loaded();
  if (scaled_ && Application) ScaleForScreen(Application->Backend().Screen().PixelsPerInch);
}

namespace {

// value * numerator / denominator to the nearest integer, halves away from zero (as Windows'
// MulDiv rounds), so that a scaled layout is as close to the exact proportion as pixels allow;
// truncation would pull every edge towards zero.
int32_t ScaleRounded(int32_t value, int32_t numerator, int32_t denominator) {
  const int64_t product = static_cast<int64_t>(value) * numerator;
  const int64_t half = denominator / 2;
  return static_cast<int32_t>(product >= 0 ? (product + half) / denominator
                                           : (product - half) / denominator);
}

}  // namespace

void TCustomForm::ScaleForScreen(int32_t screenPixelsPerInch) {
  if (screenPixelsPerInch != pixelsPerInch_ && pixelsPerInch_ > 0) {
    TFont f = Font();
    f.Height = ScaleRounded(f.Height, screenPixelsPerInch, pixelsPerInch_);
    f.PixelsPerInch = screenPixelsPerInch;
    SetFont(f);
  }
  const int32_t measured = TextRenderer().Measure(Font(), "0").Height;
  if (measured == textHeight_ || textHeight_ <= 0 || measured <= 0) return;
  auto scale = [&](int32_t v) { return ScaleRounded(v, measured, textHeight_); };
  SetBounds(Left(), Top(), scale(ClientWidth()), scale(ClientHeight()));
  for (size_t i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    const TRect b = c->BoundsRect();
    c->SetBounds(scale(b.Left), scale(b.Top), scale(b.Right) - scale(b.Left),
                 scale(b.Bottom) - scale(b.Top));
  }
  textHeight_ = measured;
}

TControl* TCustomForm::MouseTarget(TPoint p) const {
  if (captured_) return captured_;
  TControl* c = ControlAtPos(p);
  return c && c->Enabled() ? c : nullptr;
}

void TCustomForm::NativeMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (TControl* c = MouseTarget({x, y})) {
    const TPoint local = c->FormToClient({x, y});
    c->MouseDown(button, shift, local.X, local.Y);
  }
}

void TCustomForm::NativeMouseMove(TShiftState shift, int32_t x, int32_t y) {
  if (TControl* c = MouseTarget({x, y})) {
    const TPoint local = c->FormToClient({x, y});
    c->MouseMove(shift, local.X, local.Y);
  }
}

void TCustomForm::NativeMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TControl* c = MouseTarget({x, y});
  if (!c) return;
  const TPoint local = c->FormToClient({x, y});
  c->MouseUp(button, shift, local.X, local.Y);
  // As a window system does when a capture ends: the control now under the pointer learns
  // where the pointer is.
  if (!captured_ && !HasState(csDestroying)) {
    TControl* under = MouseTarget({x, y});
    if (under && under != c) {
      const TPoint p = under->FormToClient({x, y});
      under->MouseMove(shift, p.X, p.Y);
    }
  }
}

void TCustomForm::NativeActivate(bool active) {
  active_ = active;
  if (Application) Application->FormActivated(this, active);
}
