// gifkit optimize [-o OUT] FILE, or --batch FILE... in place: the same animation in fewer
// bytes, through the library's frame optimizer (view/gif_optimizer.h): every screen the
// animation shows stays the same.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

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

struct TOptimizedFile {
  std::vector<uint8_t> Bytes;
  bool Unchanged = false;  // the input's own bytes: nothing smaller was found
};

// The file read, optimized and let go: its bytes (a mapping, for a regular file) are released
// before anything is written, so the result can replace the file even where a mapped file
// cannot be renamed over (Windows).
TOptimizedFile OptimizeFile(const std::string& path, const TGlobalOptions& options) {
  TGIFImage picture;
  const TByteView input = LoadGifPictureBytes(path, picture, options);
  TThreadPool pool(OptimizeThreads(options, picture));
  TOptimizedFile result;
  try {
    result.Bytes =
        OptimizeGif(picture, input.Bytes, {.MaxPixels = picture.MaxPixels, .Pool = &pool});
  } catch (const Exception& error) {
    throw EFileError(InputName(path), error.what());
  }
  result.Unchanged = std::ranges::equal(result.Bytes, input.Bytes);
  return result;
}

// --batch: every file replaced by its optimized form (written beside it and renamed into
// place); a file that fails is reported and left as it was, and the others are still done.
int OptimizeInPlace(const TParsedArguments& parsed, const TGlobalOptions& options) {
  if (parsed.Has("--output")) throw EUsageError("--batch writes every FILE in place; drop -o");
  for (const std::string& path : parsed.Operands)
    if (path == kStandardStream) throw EUsageError("--batch takes files, not \"-\"");
  int status = kExitSuccess;
  for (const std::string& path : parsed.Operands) {
    try {
      ForFile(InputName(path), [&] {
        const TOptimizedFile result = OptimizeFile(path, options);
        if (!result.Unchanged) WriteOutputFile(path, result.Bytes);
      });
    } catch (const EFileError& error) {
      ReportFileError(error);
      status = kExitFailure;
    }
  }
  return status;
}

int RunOptimize(const TCommandContext& context) {
  static constexpr TOptionDef kOptions[] = {{"--output", true, "-o"}, {"--batch", false, "-b"}};
  const TParsedArguments parsed = ParseArguments(context.Args, kOptions);
  if (parsed.Has("--batch")) {
    RequireOperands(parsed, 1, SIZE_MAX);
    return OptimizeInPlace(parsed, context.Options);
  }
  RequireOperands(parsed, 1, 1);
  const std::string& path = parsed.Operands[0];
  const std::string output = parsed.ValueOr("--output", kStandardStream);
  RequireBinaryOutput(output);
  WriteOutputFile(output, OptimizeFile(path, context.Options).Bytes);
  return kExitSuccess;
}

const TCommandRegistration registration{{
    "optimize",
    "[-o OUT] FILE | --batch FILE...",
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
    "                    be a terminal)\n"
    "  -b, --batch       optimize every FILE in place, one after another: each is written\n"
    "                    under a temporary name beside it and renamed over it (left as it\n"
    "                    was when nothing smaller is found); a file that fails is reported\n"
    "                    and the others are still done\n",
    RunOptimize,
}};

}  // namespace
