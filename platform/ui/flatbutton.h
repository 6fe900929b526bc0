// TFlatButton: a window-less push button drawn as a one-pixel frame around a one-colour face,
// with its caption centred on one line.
//
// Looks: normal (face Color, frame ColorBorder), hover (face ColorFocused, top/left frame
// ColorHighLight, bottom/right ColorShadow), pressed (face ColorDown, top/left ColorShadow,
// bottom/right ColorHighLight, caption moved 1 pixel right and down), disabled (face Color,
// frame ColorBorder, embossed caption).
//
// Behaviour: hover only while one of the program's windows is active, tracked by one 100 ms
// timer shared by all flat buttons (created stopped with the first button, destroyed with the
// last); a left press captures the mouse and shows the pressed look while the pointer is over
// the button; OnClick fires on release over the button only (a double click is two presses and
// fires twice); no keyboard activation. Paints through an off-screen bitmap.
#pragma once

#include <cstdint>

#include "platform/core/rtti.h"
#include "platform/ui/controls.h"

class TTimer;

enum class TFlatButtonLook { Normal, Hover, Pressed, Disabled };

class TFlatButton : public TGraphicControl {
 public:
  BONUS_CLASS_NAME(TFlatButton)
  explicit TFlatButton(TComponent* owner);
  ~TFlatButton() override;

  TColor ColorFocused() const { return colorFocused_; }
  void SetColorFocused(TColor value) { SetLookColor(colorFocused_, value); }
  TColor ColorDown() const { return colorDown_; }
  void SetColorDown(TColor value) { SetLookColor(colorDown_, value); }
  TColor ColorBorder() const { return colorBorder_; }
  void SetColorBorder(TColor value) { SetLookColor(colorBorder_, value); }
  TColor ColorHighLight() const { return colorHighLight_; }
  void SetColorHighLight(TColor value) { SetLookColor(colorHighLight_, value); }
  TColor ColorShadow() const { return colorShadow_; }
  void SetColorShadow(TColor value) { SetLookColor(colorShadow_, value); }
  int32_t ModalResult() const { return modalResult_; }
  void SetModalResult(int32_t value) { modalResult_ = value; }

  TFlatButtonLook Look() const;
  // The button whose hover look is on, if any.
  static TFlatButton* TrackedButton();
  // The shared hover timer while any flat button exists, else null.
  static TTimer* HoverTimer();

  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

 protected:
  void Paint() override;
  void EnabledChanged() override;

 private:
  void SetLookColor(TColor& field, TColor value);
  // Whether the pointer is over this button now.
  bool PointerOver() const;
  void StartHover();
  void EndHover();
  void HoverTick();

  TColor colorFocused_ = RGBColor(235, 234, 225);
  TColor colorDown_ = RGBColor(217, 214, 197);
  TColor colorBorder_ = RGBColor(160, 150, 131);
  TColor colorHighLight_ = clWhite;
  TColor colorShadow_ = clBlack;
  int32_t modalResult_ = 0;
  bool hover_ = false;     // the hover look is on (this is the tracked button)
  bool leftDown_ = false;  // the left button was pressed on this button and is held
  bool pressedOver_ = false;
};

const TClassInfo& TFlatButtonClass();
