// giftool decode [--repeat N] FILE OUTDIR: writes each frame's own bitmap (not composed with the
// frames before it) as OUTDIR/frame-NNN.png, opaque RGB. OUTDIR "-" writes nothing, for timing;
// --repeat N makes every frame's bitmap N times afresh from the compressed data (the file is
// read once). Frames are decoded one at a time and let go once written, so memory holds one
// frame's bitmap however many frames the file has.
#include <charconv>
#include <cstdio>

#include "gif/gifimage.h"
#include "platform/image_files.h"
#include "tools/giftool/commands.h"

namespace {

int RunDecode(std::span<const std::string> args);
const TToolCommand kDecode{"decode", "[--repeat N] FILE OUTDIR", RunDecode};
const TCommandRegistration registration{kDecode};

int RunDecode(std::span<const std::string> args) {
  int repeat = 1;
  if (args.size() == 4 && args[0] == "--repeat") {
    const std::string& count = args[1];
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), repeat);
    if (error != std::errc() || end != count.data() + count.size() || repeat < 1)
      return UsageError(kDecode);
    args = args.subspan(2);
  }
  if (args.size() != 2) return UsageError(kDecode);
  const std::string& file = args[0];
  const std::string& outDir = args[1];

  TGIFImage picture;
  ReadPicture(picture, file, false);
  for (int i = 0; i < picture.FrameCount(); ++i) {
    TGIFFrame& frame = picture.FrameAt(i);
    for (int round = 0; round < repeat; ++round) {
      frame.RenewBitmap();
      frame.FrameBitmap();
    }
    TBitmap& bitmap = frame.FrameBitmap();
    if (outDir != "-") {
      if (bitmap.IsEmpty()) {
        std::fprintf(stderr, "frame %d has no pixels; no file written\n", i);
      } else {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%03d.png", i);
        SaveBitmapToPng(bitmap, outDir + name);
      }
    }
    frame.BitmapCache.reset();  // decoded again if ever asked for
  }
  return 0;
}

}  // namespace
