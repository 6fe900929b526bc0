// <windows.h> for the Win32 implementations; it may come before or after the project's headers.
// The function-name macros below (MessageBoxA/W and the like) would rename the toolkit's members
// and functions of the same names in the including file, so they are undefined here; call the
// Windows functions by their explicit A or W names.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef CreateWindow
#undef DrawText
#undef FindWindow
#undef FormatMessage
#undef GetClassInfo
#undef GetObject
#undef MessageBox
#undef PostMessage
#undef RegisterClass
#undef RegisterClipboardFormat
#undef TextOut
