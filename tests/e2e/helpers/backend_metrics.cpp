// Test helper for the end-to-end tests: what the Qt backend finds on the display it runs on.
//   backend_metrics [HEIGHT...]
// prints "density N", the desktop's density as the backend reports it, then for each font
// height given (the toolkit's Font.Height of the window's font face) "text_height HEIGHT H", the
// text height the backend measures for it.
#include <cstdio>
#include <cstdlib>

#include "platform/qt/qt_backend.h"

int main(int argc, char** argv) {
  TQtBackend backend;
  std::printf("density %d\n", backend.Screen().PixelsPerInch);
  for (int i = 1; i < argc; ++i) {
    TFont font;  // the window's face, "MS Sans Serif"
    font.Height = std::atoi(argv[i]);
    std::printf("text_height %d %d\n", font.Height, backend.Measure(font, "0").Height);
  }
  return 0;
}
