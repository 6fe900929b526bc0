// PaintParentBackground: paints what lies under a window-less control (its parent's own
// content and the window-less siblings below it) into the control's canvas, so that a
// transparent picture can show it through.
#pragma once

class TControl;
class TCanvas;

void PaintParentBackground(TControl& control, TCanvas& canvas);
