// giftool: inspect and decode GIF files with this project's GIF picture.
//
//   giftool info FILE
//   giftool decode [--repeat N] FILE OUTDIR
//
// --max-pixels N, anywhere on the command line, sets the pixel budget of the pictures read: the
// most pixels a frame or the logical screen may have (default 2^28).
//
// Exit codes: 0 success, 1 the file could not be read or written (its error message goes to
// stderr), 2 bad usage.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <new>

#include "gif/gifimage.h"
#include "platform/error.h"
#include "tools/giftool/commands.h"

std::vector<TToolCommand>& ToolCommands() {
  static std::vector<TToolCommand> commands;
  return commands;
}

int64_t& ToolMaxPixels() {
  static int64_t maxPixels = kDefaultMaxPixels;
  return maxPixels;
}

void ReadPicture(TGIFImage& picture, const std::string& path, bool decodeFirst) {
  picture.MaxPixels = ToolMaxPixels();
  TMemoryStream stream;
  stream.LoadFromFile(path);
  ReadGIFStream(picture, static_cast<int32_t>(std::min<int64_t>(stream.Size(), INT32_MAX)), stream,
                decodeFirst);
}

int UsageError(const TToolCommand& command) {
  std::fprintf(stderr, "usage: giftool %.*s %.*s\n", static_cast<int>(command.name.size()),
               command.name.data(), static_cast<int>(command.usage.size()), command.usage.data());
  return 2;
}

namespace {

int Usage() {
  std::fprintf(stderr, "usage (any command also takes --max-pixels N):\n");
  for (const TToolCommand& command : ToolCommands())
    std::fprintf(stderr, "  giftool %.*s %.*s\n", static_cast<int>(command.name.size()),
                 command.name.data(), static_cast<int>(command.usage.size()), command.usage.data());
  return 2;
}

// Takes every --max-pixels N out of the arguments; false when an N is not a positive number.
bool TakeMaxPixels(std::vector<std::string>& args) {
  for (auto at = std::find(args.begin(), args.end(), "--max-pixels"); at != args.end();
       at = std::find(at, args.end(), "--max-pixels")) {
    if (at + 1 == args.end()) return false;
    const std::string& text = at[1];
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1) return false;
    ToolMaxPixels() = value;
    at = args.erase(at, at + 2);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!TakeMaxPixels(args) || args.empty()) return Usage();
  const std::string name = args.front();
  args.erase(args.begin());
  RegisterGIFPictureKind();
  for (const TToolCommand& command : ToolCommands()) {
    if (command.name != name) continue;
    try {
      return command.run(args);
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "Out of memory\n");
      return 1;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
      return 1;
    }
  }
  return Usage();
}
