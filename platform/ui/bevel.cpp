/*
 * Paints TBevel's lines with the canvas that its parent's paint request attaches. Changing the
 * shape or style only invalidates, so the new look appears in the parent's next paint cycle. The
 * lowered style draws shadow before highlight and the raised style the reverse, which makes a box
 * look sunken or raised.
 */
#include "platform/ui/bevel.h"

TBevel::TBevel(TComponent* owner) : TGraphicControl(owner) {
  SetControlStyle(ControlStyle() | csReplicatable);
  SetBounds(0, 0, 50, 50);
}

void TBevel::SetShape(TBevelShape value) {
  if (value == shape_) return;
  shape_ = value;
  Invalidate();
}

void TBevel::SetStyle(TBevelStyle value) {
  if (value == style_) return;
  style_ = value;
  Invalidate();
}

void TBevel::Paint() {
  TCanvas& c = Canvas();
  const TColor first = style_ == bsLowered ? clBtnShadow : clBtnHighlight;
  const TColor second = style_ == bsLowered ? clBtnHighlight : clBtnShadow;
  const int32_t w = Width(), h = Height();
  c.Pen.Style = TPenStyle::psSolid;
  c.Pen.Width = 1;
  auto line = [&](TColor color, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    c.Pen.Color = color;
    c.MoveTo(x0, y0);
    c.LineTo(x1, y1);
  };
  // A 3-D frame: top and left edges in one colour, bottom and right in the other; the second
  // colour takes the top-right and bottom-left corners.
  auto frame = [&](TRect r, TColor topLeft, TColor bottomRight) {
    // Right and Bottom become the last pixel column and row inside the rectangle, so {0,0,50,50}
    // puts its edges on columns and rows 0 and 49.
    --r.Right;
    --r.Bottom;
    line(topLeft, r.Left, r.Bottom, r.Left, r.Top);
    line(topLeft, r.Left, r.Top, r.Right, r.Top);
    line(bottomRight, r.Left, r.Bottom, r.Right, r.Bottom);
    line(bottomRight, r.Right, r.Bottom, r.Right, r.Top - 1);
  };
  switch (shape_) {
    case bsBox:
      frame({0, 0, w, h}, first, second);
      break;
    case bsFrame:
      // Two nested frames one pixel apart give an etched groove: the inner one, shifted by (1,1),
      // is drawn in the second colour, then the outer one in the first. With w = 50 the outer
      // frame spans 0..48 and the inner 1..49.
      frame({1, 1, w, h}, second, second);
      frame({0, 0, w - 1, h - 1}, first, first);
      break;
    case bsTopLine:
      line(first, 0, 0, w, 0);
      line(second, 0, 1, w, 1);
      break;
    case bsBottomLine:
      // The two lines take the last two rows, h - 2 and h - 1; with a height below 2 the first
      // line falls above the control.
      line(first, 0, h - 2, w, h - 2);
      line(second, 0, h - 1, w, h - 1);
      break;
    case bsLeftLine:
      line(first, 0, 0, 0, h);
      line(second, 1, 0, 1, h);
      break;
    case bsRightLine:
      line(first, w - 2, 0, w - 2, h);
      line(second, w - 1, 0, w - 1, h);
      break;
    case bsSpacer:
      break;
  }
}
