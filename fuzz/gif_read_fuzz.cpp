// libFuzzer target: arbitrary bytes read as a GIF picture, then every frame asked for its
// bitmap, with damaged data accepted and refused. Only this system's own exceptions are
// expected; anything else (a crash, a sanitizer report, a foreign exception) is a finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif/gifimage.h"
#include "platform/error.h"

namespace {

// Frames above this size are valid but only cost time and memory here: their allocation is the
// one thing that grows with the declared size, and the decoder is exercised by smaller frames.
constexpr int64_t kMaxFuzzPixels = int64_t{1} << 22;

bool Small(const TGIFFrame& frame) {
  const TPoint size = frame.SharedItem->PixelSize;
  return int64_t{size.X} * size.Y <= kMaxFuzzPixels;
}

void DecodeEveryFrame(TGIFImage& picture) {
  for (int i = 0; i < picture.FrameCount(); ++i) {
    TGIFFrame& frame = picture.FrameAt(i);
    if (!Small(frame)) continue;
    for (bool accept : {true, false}) {
      AcceptDamagedData = accept;
      try {
        frame.RenewBitmap();
        TBitmap& bitmap = frame.FrameBitmap();
        if (!bitmap.IsEmpty()) (void)bitmap.PixelAt(bitmap.Width() - 1, 0);
      } catch (const Exception&) {
      }
    }
  }
  AcceptDamagedData = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  TGIFImage picture;
  try {
    TMemoryStream stream(bytes);
    ReadGIFStream(picture, static_cast<int32_t>(bytes.size()), stream, false);
  } catch (const Exception&) {
  }
  // The ordinary read path, which decodes frame 0 at once, when frame 0 is small enough.
  if (picture.FrameCount() > 0 && Small(picture.FrameAt(0))) {
    try {
      TMemoryStream stream(bytes);
      picture.ReadFromStream(stream);
    } catch (const Exception&) {
    }
  }
  DecodeEveryFrame(picture);
  return 0;
}
