// <windows.h> for the Win32 implementations. Include it after the project's own headers: many
// toolkit names are also Windows macros. The function-name macros below (MessageBoxA/W and the
// like) would otherwise rename the toolkit's members and functions in the including file, so they
// are undefined here; call the Windows functions by their explicit A or W names. The constant
// macros (MB_OK, SW_SHOWNORMAL, CF_DIB, ...) have the same values as the toolkit's constants of
// the same names, which are declared first.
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
