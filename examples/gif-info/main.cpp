// gif-info: prints a GIF's screen and each frame's figures (place, size, delay, disposal,
// transparency, and a checksum of its decoded pixels), with the bonus-offer GIF library.
//
//   gif-info FILE
#include <cstdint>
#include <cstdio>
#include <exception>

#include "gif/gifimage.h"
#include "platform/core/error.h"

namespace {

// FNV-1a over the frame's pixels as 0xAARRGGBB, row by row: equal pictures give equal sums
// whatever the bitmap's storage format.
uint32_t PixelChecksum(const TBitmap& bitmap) {
  uint32_t hash = 2166136261u;
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      uint32_t pixel = bitmap.PixelAt(x, y);
      for (int shift = 0; shift < 32; shift += 8) {
        hash ^= (pixel >> shift) & 0xFF;
        hash *= 16777619u;
      }
    }
  return hash;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gif-info FILE\n");
    return 2;
  }
  try {
    TGIFImage picture;
    picture.ReadFromFile(argv[1]);
    std::printf("screen=%ux%u frames=%d loop=%s\n", picture.LogicalScreenWidth(),
                picture.LogicalScreenHeight(), picture.FrameCount(),
                picture.LoopEnabled ? "yes" : "no");
    for (int i = 0; i < picture.FrameCount(); ++i) {
      TGIFFrame& frame = picture.FrameAt(i);
      const TBitmap& bitmap = frame.FrameBitmap();
      std::printf(
          "frame=%d origin=%d,%d size=%dx%d delay=%ums disposal=%u transparent=%s "
          "checksum=%08x\n",
          i, frame.FrameOrigin.X, frame.FrameOrigin.Y, frame.FrameWidth(), frame.FrameHeight(),
          unsigned{frame.DelayMs}, static_cast<unsigned>(frame.DisposalMethod),
          frame.KeyColor == clNone ? "no" : "yes", PixelChecksum(bitmap));
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "gif-info: %s: %s\n", argv[1], error.what());
    return 1;
  }
}
