/*
 * Registers the class infos of the toolkit's form, bevel, flat button and timer, so that window
 * definitions can create them by name.
 */
#include "platform/ui/toolkit_classes.h"

#include "platform/core/rtti.h"
#include "platform/ui/bevel.h"
#include "platform/ui/flatbutton.h"
#include "platform/ui/forms.h"
#include "platform/ui/timer.h"

void RegisterToolkitClasses() {
  RegisterClass(TFormClass());
  RegisterClass(TBevelClass());
  RegisterClass(TFlatButtonClass());
  RegisterClass(TTimerClass());
}
