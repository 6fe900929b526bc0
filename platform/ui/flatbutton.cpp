/*
 * Implements the flat button's mouse handling, look choice and painting. Hover tracking is shared
 * through file-level state: one timer, a count of live buttons and the single tracked button.
 * MouseMove over a button calls StartHover, which takes tracking from any other button and starts
 * the timer. Each tick calls HoverTick, which ends hover once the pointer is off and the left
 * button is up. Paint draws whatever Look() derives from Enabled, leftDown_, pressedOver_ and
 * hover_.
 */
#include "platform/ui/flatbutton.h"

#include "platform/ui/forms.h"
#include "platform/ui/timer.h"

namespace {
// The hover state shared by all flat buttons of the program (user-interface thread only).
TTimer* hoverTimer = nullptr;  // owned here: created with the first button, freed with the last
// Count of live buttons: the first constructor creates the timer and the last destructor deletes
// it.
int buttonCount = 0;
// At most one button has the hover look at a time, and the timer callback ticks only that one.
TFlatButton* trackedButton = nullptr;
constexpr uint32_t kHoverPollMs = 100;
}  // namespace

TFlatButton::TFlatButton(TComponent* owner) : TGraphicControl(owner) {
  // Clicks are decided here (release over the button), not by the base.
  SetControlStyle((ControlStyle() & ~static_cast<uint32_t>(csClickEvents | csDoubleClicks)) |
                  csCaptureMouse | csOpaque);
  SetParentColor(true);
  SetBounds(0, 0, 25, 25);
  // The timer has no owner and starts disabled; it runs only while some button is tracked.
  if (buttonCount++ == 0) {
    hoverTimer = new TTimer(nullptr);
    hoverTimer->SetEnabled(false);
    hoverTimer->SetInterval(kHoverPollMs);
    hoverTimer->SetOnTimer([](TObject*) {
      if (trackedButton) trackedButton->HoverTick();
    });
  }
}

TFlatButton::~TFlatButton() {
  // Tracking is dropped before the count check, so the timer never calls HoverTick on a destroyed
  // button.
  if (trackedButton == this) {
    trackedButton = nullptr;
    hoverTimer->SetEnabled(false);
  }
  if (--buttonCount == 0) {
    delete hoverTimer;
    hoverTimer = nullptr;
  }
}

TFlatButton* TFlatButton::TrackedButton() {
  return trackedButton;
}

TTimer* TFlatButton::HoverTimer() {
  return hoverTimer;
}

TFlatButtonLook TFlatButton::Look() const {
  // Disabled wins over everything. While the left button is held, the look follows pressedOver_,
  // showing Hover when the pointer has been dragged off; otherwise hover_ decides.
  if (!Enabled()) return TFlatButtonLook::Disabled;
  if (leftDown_) return pressedOver_ ? TFlatButtonLook::Pressed : TFlatButtonLook::Hover;
  return hover_ ? TFlatButtonLook::Hover : TFlatButtonLook::Normal;
}

void TFlatButton::SetLookColor(TColor& field, TColor value) {
  // Equal values skip the repaint.
  if (field == value) return;
  field = value;
  Invalidate();
}

void TFlatButton::EnabledChanged() {
  // Disabling mid-press cancels the press, so the later MouseUp returns early and no click fires.
  if (!Enabled()) {
    leftDown_ = pressedOver_ = false;
    SetMouseCapture(false);
  }
  Invalidate();
}

bool TFlatButton::PointerOver() const {
  // True only when the parent's ControlAtPos reports this button at the cursor, converted from
  // form to parent coordinates. It is false without a form, native window or parent.
  const TCustomForm* form = ParentForm();
  if (!form || !form->NativeWindow() || !Parent()) return false;
  const TPoint p = Parent()->FormToClient(form->NativeWindow()->CursorPos());
  return Parent()->ControlAtPos(p) == this;
}

void TFlatButton::StartHover() {
  // Any other tracked button loses its hover even if this one then declines to track because the
  // program is inactive.
  if (trackedButton && trackedButton != this) trackedButton->EndHover();
  // Only the active program tracks the pointer: no hover look behind another program's window.
  if (!Application || !Application->Active()) return;
  trackedButton = this;
  hover_ = true;
  Repaint();
  hoverTimer->SetEnabled(true);
}

void TFlatButton::EndHover() {
  hover_ = false;
  if (trackedButton == this) {
    trackedButton = nullptr;
    hoverTimer->SetEnabled(false);
  }
  Repaint();
}

void TFlatButton::HoverTick() {
  // Hover is kept while the left button is held, even with the pointer elsewhere.
  if (!PointerOver() && !leftDown_) EndHover();
}

void TFlatButton::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  // A double click's second press (ssDouble) is a press like the first.
  if (button == TMouseButton::mbLeft && Enabled()) {
    leftDown_ = true;
    pressedOver_ = true;
    Repaint();
  }
  TGraphicControl::MouseDown(button, shift, x, y);
}

void TFlatButton::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TGraphicControl::MouseMove(shift, x, y);
  // x and y are client coordinates. pressedOver_ follows them only during a press, and each change
  // repaints.
  const bool over = ClientRect().Contains({x, y});
  if (leftDown_ && over != pressedOver_) {
    pressedOver_ = over;
    Repaint();
  }
  // Entering starts hover; leaving is noticed by the timer, not here.
  if (over && trackedButton != this) StartHover();
}

void TFlatButton::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TGraphicControl::MouseUp(button, shift, x, y);
  // Releases of other buttons, or without a press that began here, do nothing beyond the base
  // handling.
  if (button != TMouseButton::mbLeft || !leftDown_) return;
  leftDown_ = false;
  pressedOver_ = false;
  // Hover state is reset and repainted before the click. StartHover then takes tracking back if
  // the pointer is still over the button.
  hover_ = false;
  if (trackedButton == this) {
    trackedButton = nullptr;
    hoverTimer->SetEnabled(false);
  }
  Repaint();
  // The release point decides the click: a press dragged off and released outside does nothing.
  if (ClientRect().Contains({x, y})) DoDefaultAction();
  if (ClientRect().Contains({x, y}) || PointerOver()) StartHover();
}

void TFlatButton::DoDefaultAction() {
  // The modal result is set on the form before Click, so OnClick runs with it already in place.
  if (TCustomForm* form = ParentForm()) form->SetModalResult(modalResult_);
  Click();
}

void TFlatButton::Paint() {
  const int32_t w = Width(), h = Height();
  if (w <= 0 || h <= 0) return;
  // Normal and Disabled keep the Color face and ColorBorder frame.
  TColor face = Color(), topLeft = colorBorder_, bottomRight = colorBorder_;
  int32_t shift = 0;
  switch (Look()) {
    case TFlatButtonLook::Hover:
      face = colorFocused_;
      topLeft = colorHighLight_;
      bottomRight = colorShadow_;
      break;
    case TFlatButtonLook::Pressed:
      face = colorDown_;
      topLeft = colorShadow_;
      bottomRight = colorHighLight_;
      shift = 1;
      break;
    case TFlatButtonLook::Normal:
    case TFlatButtonLook::Disabled:
      break;
  }

  // Drawn off screen, then copied in one piece: no flicker between fill and caption.
  TBitmap buffer;
  buffer.SetPixelFormat(TPixelFormat::pf32bit);
  buffer.SetSize(w, h);
  TCanvas& c = buffer.Canvas();
  c.Brush.Style = TBrushStyle::bsSolid;
  c.Brush.Color = face;
  c.FillRect({0, 0, w, h});
  c.Pen.Style = TPenStyle::psSolid;
  c.Pen.Width = 1;
  c.Pen.Color = topLeft;
  c.MoveTo(0, h - 1);
  c.LineTo(0, 0);
  c.LineTo(w - 1, 0);
  c.Pen.Color = bottomRight;
  c.MoveTo(0, h - 1);
  c.LineTo(w - 1, h - 1);
  c.LineTo(w - 1, -1);

  c.Font = Font();
  c.Brush.Style = TBrushStyle::bsClear;
  const TSize text = c.TextExtent(Caption());
  // For example, width 75 with a caption 40 wide gives x = 17, or 18 when pressed.
  const int32_t x = (w - text.Width) / 2 + shift;
  const int32_t y = (h - text.Height) / 2 + shift;
  // A disabled caption is drawn twice: first in highlight one pixel down and right, then in shadow
  // at the normal spot.
  if (Look() == TFlatButtonLook::Disabled) {
    c.Font.Color = clBtnHighlight;
    c.TextOut(x + 1, y + 1, Caption());
    c.Font.Color = clBtnShadow;
  }
  c.TextOut(x, y, Caption());

  // Copies the finished buffer onto the control in one call.
  Canvas().Draw(0, 0, buffer);
}

const TClassInfo& TFlatButtonClass() {
  static const TClassInfo info{"TFlatButton",
                               &TGraphicControlClass(),
                               CreateComponent<TFlatButton>(),
                               {
                                   ColorProperty("ColorFocused", &TFlatButton::SetColorFocused),
                                   ColorProperty("ColorDown", &TFlatButton::SetColorDown),
                                   ColorProperty("ColorBorder", &TFlatButton::SetColorBorder),
                                   ColorProperty("ColorHighLight", &TFlatButton::SetColorHighLight),
                                   ColorProperty("ColorShadow", &TFlatButton::SetColorShadow),
                                   IntegerProperty("ModalResult", &TFlatButton::SetModalResult, 0),
                               }};
  return info;
}
