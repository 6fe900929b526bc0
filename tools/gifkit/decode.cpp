// gifkit decode [--repeat N] [--force] FILE [OUTDIR]: each frame's own image (not composed
// with the frames before it) as OUTDIR/image-NNN.png, opaque RGB. Without OUTDIR the frames are
// only decoded, which checks the file and, with --repeat N (every frame's bitmap made N times
// afresh from the compressed data, the file read once), times the decoder.
// Frames are decoded several at once (--threads) and let go once written, so memory holds a
// frame's bitmap per thread however many frames the file has.
#include <cstdio>
#include <memory>

#include "gif/gifimage.h"
#include "platform/core/thread_pool.h"
#include "platform/exchange/image_files.h"
#include "tools/gifkit/command_line.h"
#include "tools/gifkit/files.h"
#include "tools/gifkit/frame_files.h"
#include "tools/gifkit/work_budget.h"

namespace {

int RunDecode(const TCommandContext& context) {
  static constexpr TOptionDef kOptions[] = {
      {"--repeat", true}, {"--force", false, "-f"}, {"--png-level", true}, {"--best"}};
  const TParsedArguments parsed = ParseArguments(context.Args, kOptions);
  RequireOperands(parsed, 1, 2);
  const int repeat =
      static_cast<int>(ParseNumber(parsed.ValueOr("--repeat", "1"), 1, 1000000, "--repeat"));
  const std::string& path = parsed.Operands[0];
  const bool write = parsed.Operands.size() == 2;
  if (write && parsed.Operands[1] == kStandardStream)
    throw EUsageError("decode writes one file per frame: OUTDIR must be a folder, not \"-\"");

  const TPngOptions png{.Level = ParsePngLevel(parsed)};

  TGIFImage picture;
  LoadGifPicture(path, picture, context.Options);
  if (write) {
    TWorkTotals totals;
    for (int i = 0; i < picture.FrameCount(); ++i) {
      TGIFFrame& frame = picture.FrameAt(i);
      totals.Add(1, frame.SharedItem().PixelSize.X, frame.SharedItem().PixelSize.Y);
    }
    RequireOutputBudget(InputName(path), "decode", totals, context.Options);
  }
  TProgressLine progress("decode", static_cast<uint64_t>(picture.FrameCount()));
  const std::vector<std::string> outputs =
      write ? PrepareFrameFiles(parsed.Operands[1], "image", picture.FrameCount(),
                                parsed.Has("--force"))
            : std::vector<std::string>{};
  const std::string name = InputName(path);
  // Every frame has its own compressed data: the frames are decoded and their files written
  // several at once. A file is renamed into place in frame order, so a failure leaves the files
  // of the frames before it, as one thread would.
  struct TDecoded {
    std::unique_ptr<TOutputFile> File;  // written, not yet committed; none without pixels
  };
  const auto decodeFrame = [&](size_t i) {
    TGIFFrame& frame = picture.FrameAt(static_cast<int>(i));
    ForFile(name, [&] {
      for (int round = 0; round < repeat; ++round) {
        frame.RenewBitmap();
        frame.FrameBitmap();
      }
    });
    TDecoded decoded;
    TBitmap& bitmap = frame.FrameBitmap();
    if (write && !bitmap.IsEmpty()) {
      decoded.File = std::make_unique<TOutputFile>(outputs[i]);
      WritePng(*decoded.File, outputs[i], bitmap, png);
    }
    frame.ReleaseBitmap();  // decoded again if ever asked for
    return decoded;
  };
  TThreadPool pool(BatchThreads(context.Options));
  RunOrdered(pool, static_cast<size_t>(picture.FrameCount()), decodeFrame,
             [&](size_t i, TDecoded decoded) {
               uint64_t written = 0;
               if (decoded.File) {
                 decoded.File->Commit();
                 written = decoded.File->Written();
               } else if (write) {
                 std::fprintf(stderr, "gifkit: %s: frame %zu has no pixels; no file written\n",
                              name.c_str(), i);
               }
               progress.FrameDone(written);
             });
  return kExitSuccess;
}

const TCommandRegistration registration{{
    "decode",
    "[--repeat N] [--force] [--png-level N | --best] FILE [OUTDIR]",
    "write each frame's own image as OUTDIR/image-NNN.png",
    "Writes each frame's own image, as stored (not composed with the frames before it), as\n"
    "OUTDIR/image-NNN.png (opaque RGB). OUTDIR is created when missing; existing files are\n"
    "not overwritten without --force. Without OUTDIR the frames are only decoded.\n"
    "Work that would write more pixels than --max-output-pixels allows is refused before\n"
    "it starts; on a terminal a progress line shows the frames done.\n"
    "\n"
    "Options:\n"
    "  --repeat N      decode every frame N times afresh (for timing the decoder)\n"
    "  -f, --force     overwrite existing image-NNN.png files\n"
    "  --png-level N   PNG compression, 0 (none) to 9 (smallest files); default 1 (fast)\n"
    "  --best          the same as --png-level 9\n",
    RunDecode,
}};

}  // namespace
