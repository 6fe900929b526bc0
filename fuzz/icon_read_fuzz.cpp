// libFuzzer target: arbitrary bytes read as an icon or cursor file; an icon that is read is
// drawn and appended to a GIF picture as a frame, as the conversions do. Only this system's own
// exceptions are expected.
#include <cstddef>
#include <cstdint>
#include <span>

#include "gif/gifimage.h"
#include "platform/core/error.h"
#include "platform/gfx/icon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    TIcon icon;
    icon.LoadFromBytes(std::span(data, size));
    TBitmap canvas;
    canvas.SetSize(16, 16);
    canvas.Canvas().StretchDraw({0, 0, 16, 16}, icon);
    TGIFImage picture;
    picture.AppendFrame(&icon);
    TMemoryStream out;
    picture.WriteToStream(out);
  } catch (const Exception&) {
  }
  return 0;
}
