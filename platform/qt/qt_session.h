// What every Qt application object of this program needs before and after it is made: a
// reachable display (Qt aborts the whole process without one) and quiet about harmless
// set-up notices. Internal to the Qt backend.
#pragma once

// Raises EDisplayError "Cannot open display: ..." when Qt would start a window-system platform
// without a display to connect to. Call before making the Qt application object.
void RequireQtDisplay();

// Keeps Qt's notices about the runtime directory ("QStandardPaths: XDG_RUNTIME_DIR not set
// ...") off the terminal; every other message of Qt still goes out as before. Idempotent.
void QuietQtSetupNotices();
