// Accessibility of the toolkit's windows through Qt's bridge (AT-SPI on Linux): the window is
// named by its caption, and its window-less controls, which Qt knows nothing of, appear as its
// children with the role, name, place and state the toolkit gives (INativeWindowClient's
// AccessibleElements); a push button's press action runs the control's default action. Internal
// to the Qt backend.
#pragma once

#include <QAccessibleInterface>

class QWidget;
class INativeWindowClient;

// The interface Qt asks for when an assistive technology looks at `widget`, a top-level window
// that shows `client`.
QAccessibleInterface* CreateWindowAccessible(QWidget* widget, INativeWindowClient& client);
