// libFuzzer target: arbitrary bytes read as an animated cursor (a RIFF "ACON" file of icon
// frames); a cursor that is read is converted into a GIF picture, one frame per step, as the
// conversions do. Only this system's own exceptions are expected.
#include <cstddef>
#include <cstdint>
#include <span>

#include "gif/gifimage.h"
#include "platform/core/error.h"
#include "platform/gfx/animated_cursor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    TAnimatedCursor cursor;
    cursor.LoadFromBytes(std::span(data, size));
    TGIFImage picture;
    picture.CopyContentsFrom(&cursor);
    TMemoryStream out;
    picture.WriteToStream(out);
  } catch (const Exception&) {
  }
  return 0;
}
