// Accessibility of the toolkit's windows on Windows (Microsoft Active Accessibility): a window
// answers WM_GETOBJECT for its client area with an IAccessible whose children are its
// window-less controls, simple elements with the role, name, place and state the toolkit gives
// (INativeWindowClient's AccessibleElements); a push button's default action runs the control's
// default action. The window itself, named by its caption, is the system's own object.
// Internal to the Win32 backend.
#pragma once

#include <memory>

#include "platform/ui/backend.h"

#include "platform/os/win32/windows_api.h"

// What the accessible objects handed out for a window reach it by. The window clears it when it
// goes, so objects that an assistive technology still holds then answer that it is gone.
struct TAccessibleLink {
  INativeWindowClient* Client;
};

// The answer to WM_GETOBJECT: the client area's object for OBJID_CLIENT, else 0 (the system's
// default handling then answers).
LRESULT AnswerGetObject(HWND window, WPARAM wParam, LPARAM lParam,
                        const std::shared_ptr<TAccessibleLink>& link);
