// The system clipboard through Qt (the X11 CLIPBOARD selection, or the Wayland clipboard).
// Registered formats travel under their own names as MIME types (the "GIF Image" format is the
// X target named exactly "GIF Image"); bitmaps (CF_DIB, CF_BITMAP) travel as images.
#pragma once

#include <chrono>

// Makes the system clipboard the backend of Clipboard(). Uses the running QGuiApplication; a
// command-line tool without one gets one made here, kept until the program ends. Without a
// display it fails with EOSError "Cannot open display ...".
void InstallQtClipboard();

// Runs the event loop, serving requests for the data this program put on the clipboard, until
// another program takes the clipboard over (returns true) or `limit` passes (returns false).
bool ServeClipboard(std::chrono::milliseconds limit);
