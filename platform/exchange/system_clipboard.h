// The system clipboard as the backend of the toolkit's Clipboard() (platform/clipboard.h).
// Registered formats travel under their registered names (the "GIF Image" format is the Windows
// format registered by that name, and on X11 the target named exactly "GIF Image"); bitmaps
// (CF_DIB, CF_BITMAP) travel as the system's bitmap formats, so that other programs can paste
// them.
//
// Windows implements it with the clipboard calls themselves (platform/os/win32). On X11 the
// clipboard belongs to the connection to the display, so there the window-system backend
// implements it (platform/qt).
#pragma once

#include <chrono>

// Makes the system clipboard the backend of Clipboard(). Fails with EOSError when there is no
// system clipboard to be had (on X11 without a display: "Cannot open display ...").
void InstallSystemClipboard();

// Keeps serving the data this program put on the clipboard (where the system needs the owner to
// stay) until another program takes the clipboard over (returns true) or `limit` passes
// (returns false).
bool ServeClipboard(std::chrono::milliseconds limit);
