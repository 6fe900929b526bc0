// libFuzzer target: arbitrary bytes read as a GIF picture, then every frame asked for its
// bitmap, with damaged data accepted and refused. Only this system's own exceptions are
// expected; anything else (a crash, a sanitizer report, a foreign exception) is a finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif/gifimage.h"
#include "platform/core/error.h"

namespace {

// A pixel budget below the default keeps each run fast; pictures above it take the same path
// as those above the default, which is what the budget is for.
constexpr int64_t kFuzzMaxPixels = int64_t{1} << 22;

void DecodeEveryFrame(TGIFImage& picture) {
  for (int i = 0; i < picture.FrameCount(); ++i) {
    TGIFFrame& frame = picture.FrameAt(i);
    for (bool accept : {true, false}) {
      picture.AcceptDamagedData = accept;
      try {
        frame.RenewBitmap();
        TBitmap& bitmap = frame.FrameBitmap();
        if (!bitmap.IsEmpty()) (void)bitmap.PixelAt(bitmap.Width() - 1, 0);
      } catch (const Exception&) {
      }
    }
  }
  picture.AcceptDamagedData = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  TGIFImage picture;
  picture.MaxPixels = kFuzzMaxPixels;
  try {
    TMemoryStream stream(bytes);
    ReadGIFStream(picture, static_cast<int32_t>(bytes.size()), stream, false);
  } catch (const Exception&) {
  }
  // The ordinary read path, which decodes frame 0 at once.
  try {
    TGIFImage first;
    first.MaxPixels = kFuzzMaxPixels;
    TMemoryStream stream(bytes);
    first.ReadFromStream(stream);
  } catch (const Exception&) {
  }
  DecodeEveryFrame(picture);
  // A budget lowered after reading refuses what it no longer admits, and nothing else.
  picture.MaxPixels = 64;
  DecodeEveryFrame(picture);
  return 0;
}
