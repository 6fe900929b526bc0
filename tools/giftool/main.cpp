// giftool: inspect and decode GIF files with this project's GIF picture.
//
//   giftool info FILE
//   giftool decode [--repeat N] FILE OUTDIR
//
// Exit codes: 0 success, 1 the file could not be read or written (its error message goes to
// stderr), 2 bad usage.
#include <cstdio>
#include <exception>

#include "gif/gifimage.h"
#include "platform/error.h"
#include "tools/giftool/commands.h"

std::vector<TToolCommand>& ToolCommands() {
  static std::vector<TToolCommand> commands;
  return commands;
}

int UsageError(const TToolCommand& command) {
  std::fprintf(stderr, "usage: giftool %.*s %.*s\n", static_cast<int>(command.name.size()),
               command.name.data(), static_cast<int>(command.usage.size()), command.usage.data());
  return 2;
}

namespace {

int Usage() {
  std::fprintf(stderr, "usage:\n");
  for (const TToolCommand& command : ToolCommands())
    std::fprintf(stderr, "  giftool %.*s %.*s\n", static_cast<int>(command.name.size()),
                 command.name.data(), static_cast<int>(command.usage.size()), command.usage.data());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::vector<std::string> args(argv + 2, argv + argc);
  RegisterGIFPictureKind();
  for (const TToolCommand& command : ToolCommands()) {
    if (command.name != argv[1]) continue;
    try {
      return command.run(args);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
      return 1;
    }
  }
  return Usage();
}
