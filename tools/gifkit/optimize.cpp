// gifkit optimize [-o OUT] FILE: the same animation in fewer bytes, through the library's frame
// optimizer (view/gif_optimizer.h): every screen the animation shows stays the same.
#include <cstdint>
#include <string>

#include "platform/core/error.h"
#include "platform/core/thread_pool.h"
#include "tools/gifkit/command_line.h"
#include "tools/gifkit/files.h"
#include "view/gif_optimizer.h"

namespace {

// Below this many pixels of screens over all frames the whole optimization takes a fraction of a
// millisecond, less than starting the pool's threads and readying their scratch memory: such
// animations are optimized on the calling thread unless --threads says otherwise.
constexpr int64_t kPixelsWorthThreads = int64_t{1} << 18;

int OptimizeThreads(const TGlobalOptions& options, TGIFImage& picture) {
  const int64_t screens =
      int64_t{picture.LogicalScreenWidth()} * picture.LogicalScreenHeight() * picture.FrameCount();
  return options.Threads || screens >= kPixelsWorthThreads ? BatchThreads(options) : 1;
}

int RunOptimize(const TCommandContext& context) {
  static constexpr TOptionDef kOptions[] = {{"--output", true, "-o"}};
  const TParsedArguments parsed = ParseArguments(context.Args, kOptions);
  RequireOperands(parsed, 1, 1);
  const std::string& path = parsed.Operands[0];
  const std::string output = parsed.ValueOr("--output", kStandardStream);
  RequireBinaryOutput(output);
  TGIFImage picture;
  const TByteView input = LoadGifPictureBytes(path, picture, context.Options);
  std::vector<uint8_t> result;
  TThreadPool pool(OptimizeThreads(context.Options, picture));
  try {
    result = OptimizeGif(picture, input.Bytes, {.MaxPixels = picture.MaxPixels, .Pool = &pool});
  } catch (const Exception& error) {
    throw EFileError(InputName(path), error.what());
  }
  WriteOutputFile(output, result);
  return kExitSuccess;
}

const TCommandRegistration registration{{
    "optimize",
    "[-o OUT] FILE",
    "write the same animation in fewer bytes",
    "Writes the GIF FILE (\"-\": standard input) again in as few bytes as it can find, with\n"
    "every frame showing the same screen pixel for pixel (transparency included) and the\n"
    "same delays, loop count and comments: each frame keeps only the rectangle that changed,\n"
    "unchanged pixels become transparent where that makes the data smaller, and one colour\n"
    "table serves the frames it can. Application extensions are kept. The result is checked\n"
    "by showing it again; when nothing smaller is found, or the file holds what cannot be\n"
    "carried over (plain-text extensions), it is written back as it was.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT  where the GIF goes (default \"-\", standard output, which must not\n"
    "                    be a terminal)\n",
    RunOptimize,
}};

}  // namespace
