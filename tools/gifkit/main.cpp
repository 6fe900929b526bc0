// gifkit: inspect, decode, play and make GIF pictures with this project's GIF library.
//
//   gifkit [--max-pixels N] COMMAND [ARGUMENTS]
//   gifkit --help | -h | help [COMMAND] | --version
//
// Help goes to standard output (exit 0); every error is one line on standard error,
// "gifkit: FILE: what went wrong", with exit code 1 when the work failed and 2 for bad usage.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gif/gifimage.h"
#include "platform/core/thread_pool.h"
#include "platform/gfx/pixel_budget.h"
#include "tools/gifkit/command_line.h"
#include "tools/gifkit/files.h"
#include "tools/gifkit/program_arguments.h"

#ifndef GIFKIT_VERSION
// When the build does not define GIFKIT_VERSION, "--version" prints "gifkit unknown".
#define GIFKIT_VERSION "unknown"
#endif

namespace {

// Each of these names is matched by TakeNumberOption both as "NAME N" and as "NAME=N".
constexpr std::string_view kMaxPixelsOption = "--max-pixels";
constexpr std::string_view kMaxOutputPixelsOption = "--max-output-pixels";
constexpr std::string_view kThreadsOption = "--threads";

// Writes the general usage to `out`. The "help" row is printed from the trailing arguments of the
// last fprintf because Main handles "help" itself and never looks it up with FindCommand.
void PrintOverview(std::FILE* out) {
  std::fprintf(out,
               "usage: gifkit [--max-pixels N] [--threads N] COMMAND [ARGUMENTS]\n"
               "       gifkit --help | help [COMMAND] | --version\n"
               "\n"
               "Inspect, decode, play and make GIF pictures.\n"
               "\n"
               "Commands:\n");
  std::vector<TToolCommand> commands = ToolCommands();
  // Sorting a copy makes the listing follow name order, whatever order the commands were
  // registered in.
  std::sort(commands.begin(), commands.end(),
            [](const TToolCommand& a, const TToolCommand& b) { return a.Name < b.Name; });
  // The names and summaries are string_views and need not end in a null, so their lengths go in as
  // precisions; "%-8" pads each name to eight columns.
  for (const TToolCommand& command : commands)
    std::fprintf(out, "  %-8.*s %.*s\n", static_cast<int>(command.Name.size()), command.Name.data(),
                 static_cast<int>(command.Summary.size()), command.Summary.data());
  std::fprintf(out,
               "  %-8s %s\n"
               "\n"
               "Options for every command:\n"
               "  --max-pixels N  refuse pictures (screens, frames) of more than N pixels\n"
               "  --max-output-pixels N\n"
               "                  refuse work that would write more than N pixels in all\n"
               "                  (default 4294967296)\n"
               "  --threads N     threads for batch work (decode, frames, make, optimize);\n"
               "                  default BONUS_THREADS, else one per hardware thread\n"
               "  -h, --help      show help (after a command: that command's)\n"
               "  --version       show the version\n"
               "\n"
               "A FILE of \"-\" is standard input; an output file of \"-\" is standard output.\n"
#ifdef _WIN32
               "File names may be in any script; * and ? in a file name stand for every\n"
               "matching file, in name order (\"frames\\*.png\").\n"
#endif
               "Exit codes: 0 success, 1 the work failed (bad or unreadable input, an output\n"
               "that cannot be written), 2 bad usage.\n",
               "help", "show the help of gifkit or of one command");
}

// The Details text is printed as it stands, so its own closing newline ends the output.
void PrintCommandHelp(const TToolCommand& command) {
  std::printf("usage: gifkit %.*s %.*s\n\n%.*s", static_cast<int>(command.Name.size()),
              command.Name.data(), static_cast<int>(command.Synopsis.size()),
              command.Synopsis.data(), static_cast<int>(command.Details.size()),
              command.Details.data());
}

// OneLine keeps the message on the single error line the tool promises. Returning kExitUsage lets
// callers write "return UsageFailure(...)".
int UsageFailure(const std::string& message, std::string_view command = {}) {
  if (command.empty()) {
    std::fprintf(stderr, "gifkit: %s; see \"gifkit --help\"\n", OneLine(message).c_str());
  } else {
    std::fprintf(stderr, "gifkit: %.*s: %s; see \"gifkit help %.*s\"\n",
                 static_cast<int>(command.size()), command.data(), OneLine(message).c_str(),
                 static_cast<int>(command.size()), command.data());
  }
  return kExitUsage;
}

bool IsHelpWord(std::string_view word) {
  return word == "--help" || word == "-h";
}

// The value of global option `name` when `args[i]` is it ("NAME N" or "NAME=N"), taking it out
// of the arguments; none when `args[i]` is something else.
std::optional<uint64_t> TakeNumberOption(std::vector<std::string>& args, size_t i,
                                         std::string_view name, uint64_t max = UINT64_MAX) {
  const std::string_view word = args[i];
  // The character after the name must be '=' or nothing, so "--max-pixelsX" is left to the command
  // and "--max-pixels" alone takes the next word.
  if (!word.starts_with(name) || (word.size() > name.size() && word[name.size()] != '='))
    return std::nullopt;
  size_t taken = 1;
  std::string value;
  // "--threads=4" takes one word with value "4". "--threads 4" takes two words; a trailing
  // "--threads" throws.
  if (word.size() > name.size()) {
    value = std::string(word.substr(name.size() + 1));
  } else if (i + 1 < args.size()) {
    value = args[i + 1];
    taken = 2;
  } else {
    throw EUsageError("option \"" + std::string(name) + "\" needs a value");
  }
  // ParseNumber runs before the erase, so when it throws the arguments are still whole. Its bounds
  // here are 1 and `max`.
  const uint64_t number = ParseNumber(value, 1, max, name);
  args.erase(args.begin() + static_cast<ptrdiff_t>(i),
             args.begin() + static_cast<ptrdiff_t>(i + taken));
  return number;
}

// Takes "--max-pixels N", "--max-output-pixels N" and "--threads N" (or "=N") out of the
// arguments before "--".
void TakeGlobalOptions(std::vector<std::string>& args, TGlobalOptions& options) {
  // `i` moves on only when nothing was taken, because erase shifts the next word into slot `i`.
  // Words after "--" are left for the command. Global options may also come after the command
  // name.
  for (size_t i = 0; i < args.size() && args[i] != "--";) {
    if (const auto value = TakeNumberOption(args, i, kMaxPixelsOption)) {
      options.MaxPixels = value;
    } else if (const auto total = TakeNumberOption(args, i, kMaxOutputPixelsOption)) {
      options.MaxOutputPixels = total;
    } else if (const auto threads = TakeNumberOption(args, i, kThreadsOption, kMaxPoolThreads)) {
      options.Threads = threads;
    } else {
      ++i;
    }
  }
}

// A -h or --help anywhere before "--" shows that command's help instead of running it.
int RunCommand(const TToolCommand& command, std::vector<std::string> args,
               const TGlobalOptions& options) {
  for (const std::string& word : args) {
    if (word == "--") break;
    if (IsHelpWord(word)) {
      PrintCommandHelp(command);
      return kExitSuccess;
    }
  }
  try {
    return command.Run({args, options});
  } catch (const EUsageError& error) {
    return UsageFailure(error.what(), command.Name);
  }
}

int Main(std::vector<std::string> args) {
  TGlobalOptions options;
  try {
    // Global options are taken before the first word is examined, so "gifkit --threads 2 help
    // make" still reaches help.
    TakeGlobalOptions(args, options);
  } catch (const EUsageError& error) {
    return UsageFailure(error.what());
  }
  if (args.empty()) {
    std::fprintf(stderr,
                 "usage: gifkit [--max-pixels N] [--threads N] COMMAND [ARGUMENTS]\n"
                 "Try \"gifkit --help\" for the commands.\n");
    return kExitUsage;
  }
  const std::string& first = args[0];
  if (IsHelpWord(first) || first == "help") {
    // "help NAME" with an unknown NAME is a usage error. "help", "-h" or "--help" otherwise prints
    // the overview, whatever follows.
    if (first == "help" && args.size() > 1) {
      const TToolCommand* command = FindCommand(args[1]);
      if (command == nullptr) return UsageFailure("unknown command \"" + args[1] + "\"");
      PrintCommandHelp(*command);
    } else {
      PrintOverview(stdout);
    }
    return kExitSuccess;
  }
  if (first == "--version") {
    std::printf("gifkit %s\n", GIFKIT_VERSION);
    return kExitSuccess;
  }
  const TToolCommand* command = FindCommand(first);
  if (command == nullptr) {
    // A leading '-' marks a mistyped option, such as "--max-pixel", rather than a command.
    return UsageFailure(first.starts_with("-") ? "unknown option \"" + first + "\""
                                               : "unknown command \"" + first + "\"");
  }
  // This setup happens only once a real command is found, so help, version and usage errors skip
  // it.
  RegisterGIFPictureKind();
  // Pictures that are not GIF (bitmap files, PNG ...) get the same budget as GIF ones.
  SetPicturePixelBudget(PixelBudget(options));
  // The command sees only the words after its name.
  return RunCommand(*command, {args.begin() + 1, args.end()}, options);
}

}  // namespace

int main(int argc, char** argv) {
  // consoleText lives until main returns, across the command's run and the error reports below.
  const TConsoleText consoleText;
  try {
    return Main(ProgramArguments(argc, argv));
  } catch (const EFileError& error) {
    ReportFileError(error);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "gifkit: out of memory\n");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "gifkit: %s\n", OneLine(error.what()).c_str());
  } catch (...) {
    std::fprintf(stderr, "gifkit: unexpected failure\n");
  }
  return kExitFailure;
}
