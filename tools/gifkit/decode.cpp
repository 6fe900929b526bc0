// gifkit decode [--repeat N] [--force] FILE [OUTDIR]: each frame's own image (not composed
// with the frames before it) as OUTDIR/image-NNN.png, opaque RGB. Without OUTDIR the frames are
// only decoded, which checks the file and, with --repeat N (every frame's bitmap made N times
// afresh from the compressed data, the file read once), times the decoder.
// Frames are decoded one at a time and let go once written, so memory holds one frame's
// bitmap however many frames the file has.
#include <cstdio>

#include "gif/gifimage.h"
#include "platform/exchange/image_files.h"
#include "tools/gifkit/command_line.h"
#include "tools/gifkit/files.h"
#include "tools/gifkit/frame_files.h"

namespace {

int RunDecode(const TCommandContext& context) {
  static constexpr TOptionDef kOptions[] = {{"--repeat", true}, {"--force", false, "-f"}};
  const TParsedArguments parsed = ParseArguments(context.Args, kOptions);
  RequireOperands(parsed, 1, 2);
  const int repeat =
      static_cast<int>(ParseNumber(parsed.ValueOr("--repeat", "1"), 1, 1000000, "--repeat"));
  const std::string& path = parsed.Operands[0];
  const bool write = parsed.Operands.size() == 2;
  if (write && parsed.Operands[1] == kStandardStream)
    throw EUsageError("decode writes one file per frame: OUTDIR must be a folder, not \"-\"");

  TGIFImage picture;
  LoadGifPicture(path, picture, context.Options);
  const std::vector<std::string> outputs =
      write ? PrepareFrameFiles(parsed.Operands[1], "image", picture.FrameCount(),
                                parsed.Has("--force"))
            : std::vector<std::string>{};
  for (int i = 0; i < picture.FrameCount(); ++i) {
    TGIFFrame& frame = picture.FrameAt(i);
    for (int round = 0; round < repeat; ++round) {
      frame.RenewBitmap();
      frame.FrameBitmap();
    }
    TBitmap& bitmap = frame.FrameBitmap();
    if (write) {
      if (bitmap.IsEmpty())
        std::fprintf(stderr, "gifkit: %s: frame %d has no pixels; no file written\n",
                     InputName(path).c_str(), i);
      else
        WriteOutputFile(outputs[static_cast<size_t>(i)], EncodeBitmapAsPng(bitmap));
    }
    frame.ReleaseBitmap();  // decoded again if ever asked for
  }
  return kExitSuccess;
}

const TCommandRegistration registration{{
    "decode",
    "[--repeat N] [--force] FILE [OUTDIR]",
    "write each frame's own image as OUTDIR/image-NNN.png",
    "Writes each frame's own image, as stored (not composed with the frames before it), as\n"
    "OUTDIR/image-NNN.png (opaque RGB). OUTDIR is created when missing; existing files are\n"
    "not overwritten without --force. Without OUTDIR the frames are only decoded.\n"
    "\n"
    "Options:\n"
    "  --repeat N   decode every frame N times afresh (for timing the decoder)\n"
    "  -f, --force  overwrite existing image-NNN.png files\n",
    RunDecode,
}};

}  // namespace
