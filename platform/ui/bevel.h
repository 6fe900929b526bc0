// TBevel: a window-less line or box in lowered or raised 3-D colours. It paints only its lines;
// what lies between them shows the parent's colour.
#pragma once

#include "platform/core/rtti.h"
#include "platform/ui/controls.h"

enum TBevelShape : uint8_t {
  bsBox,
  bsFrame,
  bsTopLine,
  bsBottomLine,
  bsLeftLine,
  bsRightLine,
  bsSpacer
};
enum TBevelStyle : uint8_t { bsLowered, bsRaised };

class TBevel : public TGraphicControl {
 public:
  BONUS_CLASS_NAME(TBevel)
  explicit TBevel(TComponent* owner);

  TBevelShape Shape() const { return shape_; }
  void SetShape(TBevelShape value);
  TBevelStyle Style() const { return style_; }
  void SetStyle(TBevelStyle value);

 protected:
  void Paint() override;

 private:
  TBevelShape shape_ = bsBox;
  TBevelStyle style_ = bsLowered;
};

const TClassInfo& TBevelClass();
