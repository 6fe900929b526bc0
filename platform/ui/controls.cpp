/*
 * Implements the control tree. TControl keeps bounds, visibility, inherited colour and font, click
 * state and the form-wide mouse capture. TGraphicControl paints through a canvas that is attached
 * only for one paint request. TWinControl owns the native window and back buffer, gathers an
 * invalid rectangle and posts at most one paint message for it; WndProc then runs PaintHandler,
 * which erases and paints the children under the buffer's canvas lock before presenting.
 * RepaintControl follows the same path at once for one control and those above it, and the class
 * infos at the end map property names to setters.
 */
#include "platform/ui/controls.h"

#include <algorithm>

#include "platform/core/error.h"
#include "platform/core/rtti.h"
#include "platform/ui/forms.h"

// ---- TControl ----

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
  SetState(csDestroying);
  // The form's capture pointer is cleared before the control goes, so no later mouse event is
  // routed to it.
  if (auto* form = ParentForm(); form && form->captured_ == this) form->captured_ = nullptr;
  if (parent_) parent_->RemoveControl(this);
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  // The old parent repaints the area the control covered before unlisting it. The new parent
  // appends the control, which puts it at the top of the z order, and its rectangle is invalidated
  // there.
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
  // With AutoSize on, a refused proposal keeps the current size while the position still changes.
  if (autoSize_ && !CanAutoSize(width, height)) {
    width = Width();
    height = Height();
  }
  // Negative sizes clamp to 0. An unchanged rectangle returns before any invalidation.
  const TRect next = TRect::FromSize(left, top, std::max(width, 0), std::max(height, 0));
  if (next == bounds_) return;
  // The old rectangle is invalidated with erase so the area the control uncovered is repainted;
  // Invalidate then marks the new one.
  if (parent_ && visible_) parent_->InvalidateRect(bounds_, true);
  bounds_ = next;
  Invalidate();
}

void TControl::SetVisible(bool value) {
  if (value == visible_) return;
  // The area is invalidated before the flag flips, because Invalidate ignores invisible controls;
  // this way both hiding and showing repaint the rectangle.
  if (parent_) parent_->InvalidateRect(bounds_, true);
  visible_ = value;
}

void TControl::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  EnabledChanged();
}

TColor TControl::Color() const {
  // Inheritance is resolved on every read, so a chain of ParentColor controls shows the nearest
  // ancestor with its own colour; a control without a parent shows its own colour.
  return parentColor_ && parent_ ? parent_->Color() : color_;
}

void TControl::SetColor(TColor value) {
  // Setting the same colour still counts while ParentColor is on, because it has to switch
  // inheritance off.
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
  // Only stores the value; no code in this file positions controls by it.
  align_ = value;
}

void TControl::SetAutoSize(bool value) {
  if (value == autoSize_) return;
  autoSize_ = value;
  // Switching AutoSize on applies it at once; switching it off keeps the current size.
  if (autoSize_) AdjustSize();
}

void TControl::AdjustSize() {
  // Proposes the current size again, so SetBounds hands it to CanAutoSize, which may replace it.
  SetBounds(Left(), Top(), Width(), Height());
}

bool TControl::CanAutoSize(int32_t&, int32_t&) {
  // The default accepts any proposed size unchanged.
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
  // Hidden or unparented controls paint nothing; the parent clips `area` to the control's bounds.
  if (!parent_ || !visible_) return;
  parent_->RepaintControl(this, area);
}

void TControl::Update() {
  // A window-less control has no paint cycle of its own, so it runs its parent's.
  if (parent_) parent_->Update();
}

bool TControl::MouseCapture() const {
  const TCustomForm* form = ParentForm();
  return form && form->captured_ == this;
}

void TControl::SetMouseCapture(bool value) {
  TCustomForm* form = ParentForm();
  // A form never captures itself. Capture is one pointer per form, so capturing here takes it from
  // any other control.
  if (!form || form == this) return;
  if (value) {
    form->captured_ = this;
  } else if (form->captured_ == this) {
    form->captured_ = nullptr;
  }
  // The native window's capture follows whether any control of the form holds it.
  if (form->NativeWindow()) form->NativeWindow()->SetMouseCapture(form->captured_ != nullptr);
}

TPoint TControl::ClientToForm(TPoint p) const {
  // Adds each ancestor's offset but not the root's own position. For example, a control at (10,20)
  // on a form maps (5,5) to (15,25).
  for (const TControl* c = this; c->parent_; c = c->parent_) p = {p.X + c->Left(), p.Y + c->Top()};
  return p;
}

TPoint TControl::FormToClient(TPoint p) const {
  // The inverse of ClientToForm: subtracts the form position of this control's origin.
  const TPoint origin = ClientToForm({0, 0});
  return {p.X - origin.X, p.Y - origin.Y};
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == TMouseButton::mbLeft) {
    // Capture and the clicked state are set for the left button only. A double-click press also
    // sets csClicked, so the release after it fires Click as well as the DblClick fired here.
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
  if (button == TMouseButton::mbLeft) {
    // The clicked flag is read before it is cleared. Click fires only when the release lies inside
    // the client rectangle, so dragging off the control cancels the click.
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
  // The lock is declared before the attachment and so outlives it; the handle is detached while
  // the canvas is still locked, even when Paint throws.
  TCanvasLock lock(canvas_);
  TCanvasAttachment attachment(canvas_, dc);
  // The font is refreshed on every request, so an inherited font change applies without other
  // steps.
  canvas_.Font = Font();
  Paint();
}

// ---- TWinControl ----

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {
  // The back buffer is 32-bit, as BackBuffer is required to be for the native window.
  backBuffer_.SetPixelFormat(TPixelFormat::pf32bit);
}

TWinControl::~TWinControl() {
  SetState(csDestroying);
  // Children owned elsewhere stay alive; they must not point at a dead parent.
  for (TControl* c : controls_) c->parent_ = nullptr;
  controls_.clear();
  // Unregisters the handle and drops the native window after the children no longer point here.
  DestroyWnd();
}

void TWinControl::InsertControl(TControl* control) {
  // Appending makes the newest child the topmost in painting and hit testing.
  controls_.push_back(control);
}

void TWinControl::RemoveControl(TControl* control) {
  // Removes every occurrence of the pointer.
  std::erase(controls_, control);
}

TControl* TWinControl::ControlAtPos(TPoint p) const {
  // Searches from last to first so that, where children overlap, the topmost (last-painted) one
  // wins; `p` is in client coordinates, the same space as the children's bounds.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    if ((*it)->Visible() && (*it)->BoundsRect().Contains(p)) return *it;
  }
  return nullptr;
}

THandle TWinControl::HandleNeeded() {
  // The window is created lazily, on the first request for the handle.
  if (!handle_) CreateWnd();
  return handle_;
}

TWindowParams TWinControl::CreateParams() {
  return {Caption(), {ClientWidth(), ClientHeight()}, bsSizeable};
}

void TWinControl::CreateWnd() {
  // Only a class that is also an INativeWindowClient can get a window; without one, or without
  // Application, EOSError is thrown.
  auto* client = dynamic_cast<INativeWindowClient*>(this);
  if (!Application || !client) throw EOSError("Cannot create a window for " + Name());
  // The buffer is sized before the native window is created, so it already matches the client
  // size.
  ResizeBackBuffer();
  window_ = Application->Backend().CreateNativeWindow(*client, CreateParams());
  handle_ = Application->RegisterWindow(this);
  // The whole client area starts invalid, but no paint message is posted here; the first paint
  // waits for an InvalidateRect or an Update.
  invalid_ = ClientRect();
}

void TWinControl::DestroyWnd() {
  if (!handle_) return;
  // The handle is unregistered before the native window is released.
  if (Application) Application->UnregisterWindow(handle_);
  handle_ = 0;
  window_.reset();
}

void TWinControl::ResizeBackBuffer() {
  TCanvasLock lock(backBuffer_.Canvas());
  // Clamped to at least 1x1, so a zero-sized client still has a bitmap; resized under the canvas
  // lock, which the backend holds while it copies.
  backBuffer_.SetSize(std::max(ClientWidth(), 1), std::max(ClientHeight(), 1));
}

void TWinControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  const TSize before{ClientWidth(), ClientHeight()};
  TControl::SetBounds(left, top, width, height);
  // Only a change of client size reallocates the buffer and resizes the native window; a pure move
  // leaves them alone. The whole new buffer is invalidated, because its old pixels no longer
  // apply.
  if (handle_ && (TSize{ClientWidth(), ClientHeight()} != before)) {
    ResizeBackBuffer();
    window_->SetClientSize({ClientWidth(), ClientHeight()});
    InvalidateRect(ClientRect(), true);
  }
}

void TWinControl::ColorChanged() {
  TControl::ColorChanged();
  // The control's own area repaints in the new colour, and each child may follow it through
  // ParentChanged.
  InvalidateRect(ClientRect(), true);
  for (TControl* c : controls_) c->ParentChanged();
}

void TWinControl::FontChanged() {
  TControl::FontChanged();
  for (TControl* c : controls_) c->ParentChanged();
}

void TWinControl::InvalidateRect(const TRect& rect, bool) {
  // The rectangle is clipped to the client area and merged into one bounding box: {0,0,10,10} plus
  // {20,20,30,30} gives {0,0,30,30}. The erase flag is not used.
  const TRect r = rect.Intersect(ClientRect());
  if (r.IsEmpty()) return;
  invalid_ = invalid_.IsEmpty()
                 ? r
                 : TRect{std::min(invalid_.Left, r.Left), std::min(invalid_.Top, r.Top),
                         std::max(invalid_.Right, r.Right), std::max(invalid_.Bottom, r.Bottom)};
  // The paint cycle runs once the loop has handled what is already queued, as a window
  // system's paint message does.
  if (handle_ && !paintScheduled_ && Application) {
    // paintScheduled_ keeps at most one paint message pending; WndProc clears it.
    paintScheduled_ = true;
    Application->PostMessage(handle_, kMessagePaint, 0, 0);
  }
}

void TWinControl::Update() {
  // Nothing is painted before the window exists.
  if (handle_ && HasInvalidRect()) PaintHandler();
}

void TWinControl::Repaint() {
  // Invalidates the whole client area, then paints it at once.
  Invalidate();
  Update();
}

void TWinControl::EraseBackground(TDeviceContext& dc) {
  const TPixel pixel = ColorToPixel(Color());
  const TRect clip = dc.Clip();
  const TSurface& s = dc.Surface();
  // Writes the colour straight into the surface rows under the clip rectangle.
  for (int32_t y = clip.Top; y < clip.Bottom; ++y)
    std::fill(s.Row(y) + clip.Left, s.Row(y) + clip.Right, pixel);
}

void TWinControl::PaintControls(TDeviceContext& dc, const TRect& rect, size_t first) {
  for (size_t i = first; i < controls_.size(); ++i) {
    // Only window-less children are painted here; other kinds are skipped.
    auto* control = dynamic_cast<TGraphicControl*>(controls_[i]);
    if (!control || !control->Visible() || !control->BoundsRect().Intersects(rect)) continue;
    // Each child gets its own clip and origin. The restore object returns the context to its saved
    // state even when the child's paint throws, so later children start from the parent's state.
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
  // The invalid rectangle is taken and cleared before painting, so anything invalidated while
  // painting goes into the next cycle.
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
  // Presents only after the lock scope has ended, so the backend can take the lock to copy.
  PresentRect(rect);
}

void TWinControl::RepaintControl(TControl* control, const TRect& area) {
  // Nothing is painted without a window or for a control that is not listed here.
  if (!handle_) return;
  const auto it = std::find(controls_.begin(), controls_.end(), control);
  if (it == controls_.end()) return;
  // `area` is moved from the control's client coordinates into the parent's: {0,0,5,5} of a
  // control at (10,20) becomes {10,20,15,25}. It is then clipped to the control and to the client
  // area.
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
    // Painting starts at the control's own index, so controls below it are not repainted and those
    // above it are drawn over it.
    PaintControls(dc, rect, static_cast<size_t>(it - controls_.begin()));
  }
  PresentRect(rect);
}

TDeviceContext TWinControl::ParentDeviceContext() {
  // A context over the whole back buffer with nothing but the surface as its limit.
  return TDeviceContext(backBuffer_.Surface());
}

void TWinControl::PresentRect(const TRect& rect) {
  // Clipped to the client area; without a window nothing is presented.
  if (window_) window_->Present(rect.Intersect(ClientRect()));
}

void TWinControl::WndProc(TMessage& message) {
  if (message.Msg == kMessagePaint) {
    // The flag is cleared before painting, so an InvalidateRect made during the paint posts a
    // fresh message.
    paintScheduled_ = false;
    Update();
  } else if (message.Msg == kMessageClose) {
    // Only forms act on the close message, through Close.
    if (auto* form = dynamic_cast<TCustomForm*>(this)) form->Close();
  }
}

// ---- class infos ----

namespace {
template <typename C>
TPropertyInfo FontProperty(std::string name,
                           std::function<void(TFont&, const TPropertyValue&)> set) {
  // Reads one font property into a copy of the current font and sets the copy back through
  // SetFont, which also switches ParentFont off.
  return MakeProperty<C>(std::move(name),
                         [set = std::move(set)](C& c, const TPropertyValue& v, TReadContext&) {
                           TFont font = c.Font();
                           set(font, v);
                           c.SetFont(font);
                         });
}

template <typename C>
std::vector<TPropertyInfo> FontProperties() {
  return {
      FontProperty<C>("Font.Name",
                      [](TFont& f, const TPropertyValue& v) { f.Name = v.AsString(); }),
      FontProperty<C>("Font.Height",
                      [](TFont& f, const TPropertyValue& v) { f.Height = v.AsInteger(); }),
      FontProperty<C>("Font.Color",
                      [](TFont& f, const TPropertyValue& v) { f.Color = v.AsColor(); }),
      FontProperty<C>("Font.Style",
                      [](TFont& f, const TPropertyValue& v) {
                        static constexpr std::string_view names[] = {"fsBold", "fsItalic",
                                                                     "fsUnderline", "fsStrikeOut"};
                        // Font.Style must be a set; each item's index in `names` is its bit, so
                        // [fsBold, fsUnderline] gives 1 | 4 = 5.
                        if (v.Kind != TPropertyValue::TKind::Set)
                          throw EReadError(kInvalidPropertyValue);
                        uint8_t style = 0;
                        for (const std::string& item : v.Items)
                          style |= static_cast<uint8_t>(
                              1u << TPropertyValue::OfIdent(item).AsEnum(names));
                        f.Style = style;
                      }),
      // Character sets do not apply to our text rendering; DEFAULT_CHARSET is all there is.
      MakeProperty<C>("Font.Charset",
                      [](C&, const TPropertyValue& v, TReadContext&) {
                        // An integer or the DEFAULT_CHARSET identifier is accepted and has no
                        // effect; anything else raises EReadError.
                        if (v.Kind != TPropertyValue::TKind::Integer &&
                            v.AsIdent() != "DEFAULT_CHARSET")
                          throw EReadError(kInvalidPropertyValue);
                      }),
  };
}

template <typename T>
std::vector<T> Concat(std::vector<T> a, std::vector<T> b) {
  // Appends b's elements, moved, after a's.
  a.insert(a.end(), std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()));
  return a;
}
}  // namespace

// mingw-w64's GCC 12 warns that the temporaries' optional default values "may be used
// uninitialized" when it inlines their destructors at -O3 (a false positive of GCC's, not seen
// with the same list on Linux).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
const TClassInfo& TControlClass() {
  // Built once, on the first call. Each property name maps to its setter, so Left through Height
  // all go through SetBounds; the font sub-properties come last.
  static const TClassInfo info{
      "TControl", &TComponentClass(), nullptr,
      Concat(
          {
              IntegerProperty("Left", &TControl::SetLeft),
              IntegerProperty("Top", &TControl::SetTop),
              IntegerProperty("Width", &TControl::SetWidth),
              IntegerProperty("Height", &TControl::SetHeight),
              BooleanProperty("Visible", &TControl::SetVisible, true),
              BooleanProperty("Enabled", &TControl::SetEnabled, true),
              ColorProperty("Color", &TControl::SetColor),
              BooleanProperty("ParentColor", &TControl::SetParentColor),
              BooleanProperty("ParentFont", &TControl::SetParentFont),
              StringProperty("Caption", &TControl::SetCaption),
              EnumProperty("Align", &TControl::SetAlign,
                           {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"}, 0),
              BooleanProperty("AutoSize", &TControl::SetAutoSize, false),
              EventProperty("OnClick", &TControl::OnClick),
              EventProperty("OnDblClick", &TControl::OnDblClick),
          },
          FontProperties<TControl>())};
  return info;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

const TClassInfo& TGraphicControlClass() {
  // Adds no properties of its own; the parent link leads to TControl's.
  static const TClassInfo info{"TGraphicControl", &TControlClass(), nullptr, {}};
  return info;
}
