// The toolkit's own classes that a window definition may create by name. Each class's info sits
// beside its class (TBevelClass in bevel.h, ...); a new widget adds its info there and one line
// to RegisterToolkitClasses.
#pragma once

// Registers TForm, TBevel, TFlatButton and TTimer with the class registry (rtti.h); idempotent.
void RegisterToolkitClasses();
