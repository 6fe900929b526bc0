// Controls: the window-less TGraphicControl that paints on its parent's surface, and the
// windowed TWinControl that owns such a surface and shows it through the backend (its one kind
// here is the form: TCustomForm and TForm in forms.h).
//
// Usage:
//   auto* form = Application->CreateForm<TForm>();   // or new TMyForm(Application)
//   auto* bevel = new TBevel(form); bevel->SetParent(form); bevel->SetBounds(0, 10, 100, 3);
//   control->Invalidate();    // paints later, in the form's paint cycle
//   control->Repaint();       // paints now through the parent's surface, then presents
//
// Painting model. Each windowed control owns a back buffer: a 32-bit bitmap of client size. A
// paint cycle for the invalid rectangle erases it with the control's colour, then hands each
// visible window-less child that intersects it a paint request (HandlePaintRequest) in creation
// order, with a device context whose origin is the child's top-left corner and whose clip is
// the child's rectangle (within the invalid rectangle); then the buffer goes to the screen.
// The buffer's canvas lock guards its pixels: painting holds it, the backend holds it while
// copying to the screen, and a worker that draws into it through ParentDeviceContext holds it.
//
// Ownership: the owner (TComponent) destroys a control; the parent only lists it. A control
// removes itself from its parent when destroyed. Everything here is used on the user-interface
// thread, except ParentDeviceContext/PresentRect, which a worker may use as said there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/classes.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/backend.h"

class TWinControl;
class TCustomForm;
struct TClassInfo;

// A window message, as posted to a windowed control's handle.
struct TMessage {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};
// The toolkit's messages, numbered as Windows numbers its window messages.
inline constexpr uint32_t kMessagePaint = 0x000F;  // posted by InvalidateRect, at most one pending
inline constexpr uint32_t kMessageClose = 0x0010;
inline constexpr uint32_t kMessageQueryNewPalette = 0x030F;
inline constexpr uint32_t kMessageUser = 0x0400;  // the first number free for a program's own
// Posted to a form to run the default action of one of its accessible controls (WParam: its
// index in the form's AccessibleElements).
inline constexpr uint32_t kMessageAccessibleAction = 0xB000 + 0x0100;

// Identifies a windowed control's window; 0 is none. A handle of a destroyed window is never
// reused, so posting to it is harmless.
using THandle = uint32_t;

enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };

enum TControlStyleFlag : uint32_t {
  csCaptureMouse = 1u << 0,  // a left press captures the mouse until release
  csClickEvents = 1u << 1,   // a press and release over the control is a click
  csOpaque = 1u << 2,        // paints every pixel: nothing is erased behind it
  csDoubleClicks = 1u << 3,  // takes double clicks as such
  csReplicatable = 1u << 4,  // may be painted as a copy into another control's surface
};

enum TControlStateFlag : uint32_t {
  csLButtonDown = 1u << 0,
  csClicked = 1u << 1,
  csPaintCopy = 1u << 2,  // being painted as a copy into another control's surface
};

using TMouseEvent =
    std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;

class TControl : public TComponent {
 public:
  BONUS_CLASS_NAME(TControl)
  explicit TControl(TComponent* owner);
  ~TControl() override;

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);
  // The form this control sits on (itself for a form), or null.
  TCustomForm* ParentForm() const;

  int32_t Left() const { return bounds_.Left; }
  int32_t Top() const { return bounds_.Top; }
  int32_t Width() const { return bounds_.Width(); }
  int32_t Height() const { return bounds_.Height(); }
  TRect BoundsRect() const { return bounds_; }
  // Moves and sizes the control. While AutoSize is on, CanAutoSize may change the size first.
  virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  void SetLeft(int32_t v) { SetBounds(v, Top(), Width(), Height()); }
  void SetTop(int32_t v) { SetBounds(Left(), v, Width(), Height()); }
  void SetWidth(int32_t v) { SetBounds(Left(), Top(), v, Height()); }
  void SetHeight(int32_t v) { SetBounds(Left(), Top(), Width(), v); }
  virtual int32_t ClientWidth() const { return Width(); }
  virtual int32_t ClientHeight() const { return Height(); }
  TRect ClientRect() const { return {0, 0, ClientWidth(), ClientHeight()}; }

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool value);
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool value);

  // With ParentColor on, the colour is the parent's; setting Color switches ParentColor off.
  TColor Color() const;
  void SetColor(TColor value);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool value);
  // With ParentFont on, the font is the parent's; changing the font switches ParentFont off.
  const TFont& Font() const;
  void SetFont(const TFont& font);
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool value);

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& value);

  TAlign Align() const { return align_; }
  void SetAlign(TAlign value);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  // The size adjustment: runs when AutoSize is switched on. The default proposes the current
  // size to CanAutoSize through SetBounds.
  virtual void AdjustSize();
  // The auto-size query: may replace the proposed size; true to accept it.
  virtual bool CanAutoSize(int32_t& width, int32_t& height);
  // The palette query: the palette the control's picture needs, or none.
  virtual TPaletteHandle GetPalette() { return nullptr; }

  // What assistive technologies are told: the control's role (None: not shown to them) and
  // name (by default its caption).
  virtual TAccessibleRole AccessibleRole() const { return TAccessibleRole::None; }
  virtual std::string AccessibleName() const { return Caption(); }
  // The default action an assistive technology asks for; a push button's is its click. The
  // default does nothing.
  virtual void DoDefaultAction() {}

  uint32_t ControlStyle() const { return style_; }
  void SetControlStyle(uint32_t style) { style_ = style; }
  bool HasStyle(TControlStyleFlag flag) const { return (style_ & flag) != 0; }
  uint32_t ControlState() const { return controlState_; }
  bool HasControlState(TControlStateFlag flag) const { return (controlState_ & flag) != 0; }
  void SetControlState(TControlStateFlag flag, bool on);

  // Marks the control's rectangle for the parent's next paint cycle (opaque controls without
  // erasing under them).
  virtual void Invalidate();
  // Paints the control now (see TWinControl::RepaintControl) and presents the result.
  virtual void Repaint();
  // The same for the part `area` (client coordinates) of a window-less control only.
  void RepaintArea(const TRect& area);
  // Runs the parent's pending paint cycle now.
  virtual void Update();

  bool MouseCapture() const;
  void SetMouseCapture(bool value);
  // Converts between this control's client coordinates and its form's client coordinates.
  TPoint ClientToForm(TPoint p) const;
  TPoint FormToClient(TPoint p) const;

  // Input, in this control's client coordinates. The defaults keep the click state and fire
  // the events; subclasses extend them.
  virtual void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void MouseMove(TShiftState shift, int32_t x, int32_t y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void Click();
  virtual void DblClick();

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;

 protected:
  // Hooks for subclasses: called after the property changed.
  virtual void ColorChanged() { Invalidate(); }
  virtual void FontChanged() { Invalidate(); }
  virtual void TextChanged() { Invalidate(); }
  virtual void EnabledChanged() { Invalidate(); }
  // The parent's colour or font changed; controls following it repaint.
  virtual void ParentChanged();
  friend class TWinControl;

  TFont font_;
  TRect bounds_;

 private:
  TWinControl* parent_ = nullptr;  // not owned; lists this control
  bool visible_ = true;
  bool enabled_ = true;
  TColor color_ = clBtnFace;
  bool parentColor_ = false;
  bool parentFont_ = true;
  std::string caption_;
  TAlign align_ = alNone;
  bool autoSize_ = false;
  uint32_t style_ = csCaptureMouse | csClickEvents | csDoubleClicks;
  uint32_t controlState_ = 0;
};

// A window-less control: it paints on its parent's surface through its canvas.
class TGraphicControl : public TControl {
 public:
  BONUS_CLASS_NAME(TGraphicControl)
  explicit TGraphicControl(TComponent* owner);
  ~TGraphicControl() override;

  // The canvas is bound to a device context only during a paint request.
  TCanvas& Canvas() { return canvas_; }

  // The paint request: `dc` has its origin at the control's top-left corner and its clip at the
  // control's rectangle; null when there is none, which draws nothing. The default is ordinary
  // window-less painting: lock the canvas, attach dc, Paint(), detach, unlock.
  virtual void HandlePaintRequest(TDeviceContext* dc);

 protected:
  virtual void Paint() {}

 private:
  TCanvas canvas_;
};

// Class infos for window definitions (rtti.h), for Parent links of derived classes.
const TClassInfo& TControlClass();
const TClassInfo& TGraphicControlClass();

// A control with a window: it owns a back buffer and the window that shows it. Only forms are
// windowed here (the toolkit does not nest windows).
class TWinControl : public TControl {
 public:
  BONUS_CLASS_NAME(TWinControl)
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  // Child controls in creation (z) order: later ones paint over earlier ones.
  size_t ControlCount() const { return controls_.size(); }
  TControl* Controls(size_t index) const { return controls_.at(index); }
  // The topmost visible child under a client point, or null.
  TControl* ControlAtPos(TPoint p) const;

  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;

  THandle Handle() { return HandleNeeded(); }
  bool HandleAllocated() const { return handle_ != 0; }
  virtual THandle HandleNeeded();
  INativeWindow* NativeWindow() const { return window_.get(); }

  // Marks a client rectangle invalid for the next paint cycle. `erase` asks for the window
  // colour under it first (always done for the whole invalid rectangle here; opaque children
  // paint over it).
  void InvalidateRect(const TRect& rect, bool erase);
  void Invalidate() override { InvalidateRect(ClientRect(), true); }
  bool HasInvalidRect() const { return !invalid_.IsEmpty(); }
  TRect InvalidRect() const { return invalid_; }
  // Runs the paint cycle for the invalid rectangle now, if there is one.
  void Update() override;
  void Repaint() override;
  // Paints `control` and every visible window-less control above it that overlaps it, straight
  // into the back buffer, and presents the rectangle. For controls that need to be on the
  // screen before the caller goes on (an animation frame). Limited to `area` (the control's
  // client coordinates) where only that part of it changed.
  void RepaintControl(TControl* control, const TRect& area);

  // The erase-background step: fills `dc`'s clip with this control's colour, the parent's own
  // content under its children. Controls that copy their parent's background use it.
  virtual void EraseBackground(TDeviceContext& dc);
  // Paints the window-less children from index `first` on that intersect `rect` (client
  // coordinates) into `dc` (whose origin is the client origin).
  void PaintControls(TDeviceContext& dc, const TRect& rect, size_t first = 0);

  // The back buffer, sized to the client area once the window exists.
  TBitmap& BackBuffer() { return backBuffer_; }
  // For a worker that draws a child itself: a device context over the back buffer with the
  // origin at the client origin. Hold BackBuffer().Canvas() locked while drawing; then call
  // PresentRect. Valid until the window is destroyed; the worker must be stopped before that.
  TDeviceContext ParentDeviceContext();
  // Asks for a client rectangle of the back buffer to reach the screen; any thread.
  void PresentRect(const TRect& rect);

  // Message handling: Dispatch runs the handler; the default ignores unknown messages.
  virtual void WndProc(TMessage& message);

 protected:
  virtual void CreateWnd();
  virtual void DestroyWnd();
  virtual TWindowParams CreateParams();
  // Paints the invalid rectangle into the back buffer and presents it.
  void PaintHandler();
  void ResizeBackBuffer();
  void ColorChanged() override;
  void FontChanged() override;

  std::unique_ptr<INativeWindow> window_;

 private:
  friend class TControl;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);

  std::vector<TControl*> controls_;  // not owned
  THandle handle_ = 0;
  TBitmap backBuffer_;
  TRect invalid_;
  bool paintScheduled_ = false;
};
