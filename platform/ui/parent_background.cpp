/*
 * Paints into a window-less control's canvas what would show beneath it. First the parent's
 * background is erased in the parent's coordinates. Then each visible graphic sibling that comes
 * before the control in the parent's list and overlaps it is painted with its own origin and clip.
 */
#include "platform/ui/parent_background.h"

#include "platform/ui/controls.h"

namespace {

// Sets a control-state flag for a scope.
class TPaintCopyScope {
 public:
  explicit TPaintCopyScope(TControl& control) : control_(control) {
    control_.SetControlState(csPaintCopy, true);
  }
  ~TPaintCopyScope() { control_.SetControlState(csPaintCopy, false); }
  TPaintCopyScope(const TPaintCopyScope&) = delete;
  TPaintCopyScope& operator=(const TPaintCopyScope&) = delete;

 private:
  TControl& control_;
};

}  // namespace

void PaintParentBackground(TControl& control, TCanvas& canvas) {
  TWinControl* parent = control.Parent();
  if (parent == nullptr) return;
  TDeviceContext& dc = *canvas.Handle();
  // The parent stays flagged csPaintCopy for the whole function, sibling painting included.
  TPaintCopyScope parentCopy(*parent);
  {
    // The parent's coordinates land on the control's canvas.
    TCanvasStateSaver saved(canvas);
    // Example: for a control at (30, 20), parent point (30, 20) lands at canvas (0, 0).
    dc.OffsetOrigin(-control.Left(), -control.Top());
    dc.IntersectClip(parent->ClientRect());
    parent->EraseBackground(dc);
  }
  const TRect bounds = control.BoundsRect();
  for (size_t i = 0; i < parent->ControlCount(); ++i) {
    TControl* sibling = parent->Controls(i);
    // Only siblings earlier in the list lie below the control.
    if (sibling == &control) break;
    auto* graphic = dynamic_cast<TGraphicControl*>(sibling);
    // Controls with windows of their own are not copied.
    if (graphic == nullptr || !graphic->Visible() || !graphic->BoundsRect().Intersects(bounds))
      continue;
    TPaintCopyScope siblingCopy(*graphic);
    TCanvasStateSaver saved(canvas);
    dc.OffsetOrigin(graphic->Left() - control.Left(), graphic->Top() - control.Top());
    dc.IntersectClip({0, 0, graphic->Width(), graphic->Height()});
    graphic->HandlePaintRequest(&dc);
  }
}
