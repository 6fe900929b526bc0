// gifkit's command-line layer: the registry of subcommands, their help texts, the options
// every command understands, and the parsing of a command's arguments.
//
// Each command group lives in its own file and registers its commands with a static
// TCommandRegistration, so adding a command group means adding a file (and naming it in
// tools/CMakeLists.txt).
//
// Exit codes: 0 success, 1 the work failed (kExitFailure), 2 bad usage (kExitUsage).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// How help speaks of the window system, in string literals to be joined with the texts. Linux:
// the commands that open a window or use the clipboard need an X11 or Wayland display. Windows:
// every session has its desktop, and "display" would mean a monitor.
#ifdef _WIN32
#define GIFKIT_NEEDS_DISPLAY ""
#define GIFKIT_NO_DISPLAY_NEEDED "No window is opened."
#else
#define GIFKIT_NEEDS_DISPLAY " (needs a display)"
#define GIFKIT_NO_DISPLAY_NEEDED "No display is needed."
#endif

// Options given before (or among) any command's arguments.
struct TGlobalOptions {
  // --max-pixels N: the most pixels a picture may have; none means the library's default.
  std::optional<uint64_t> MaxPixels;
  // --max-output-pixels N: the most pixels one command may write in all (work_budget.h).
  std::optional<uint64_t> MaxOutputPixels;
  // --threads N: the threads batch work (decode, make, optimize) uses; none means the
  // library's default (BONUS_THREADS, else every hardware thread).
  std::optional<uint64_t> Threads;
};

// The thread count of --threads, else the library's default (platform/core/thread_pool.h).
int BatchThreads(const TGlobalOptions& options);

struct TCommandContext {
  std::span<const std::string> Args;  // the arguments after the command name
  const TGlobalOptions& Options;
};

struct TToolCommand {
  std::string_view Name;
  std::string_view Synopsis;  // the arguments after the command name, for usage lines
  std::string_view Summary;   // one line for the overview of `gifkit --help`
  std::string_view Details;   // what the command does and its options, for `gifkit help NAME`
  // Runs the command; returns the exit code. Failures are thrown: EUsageError (exit 2),
  // anything else (exit 1) is reported by main as one line.
  int (*Run)(const TCommandContext& context);
};

// The registered commands, in registration order.
std::vector<TToolCommand>& ToolCommands();
const TToolCommand* FindCommand(std::string_view name);

struct TCommandRegistration {
  explicit TCommandRegistration(TToolCommand command) { ToolCommands().push_back(command); }
};

// The command line was wrong: main prints "gifkit: COMMAND: message" and a pointer to the
// help, and exits with 2.
class EUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An option a command accepts: "--name", an optional one-letter alias ("-o") and whether it
// takes a value ("--name VALUE" or "--name=VALUE").
struct TOptionDef {
  std::string_view Name;
  bool TakesValue = false;
  std::string_view Alias = {};
};

// A command's arguments sorted into options and operands. "--" ends the options; a lone "-"
// is an operand (standard input or output).
struct TParsedArguments {
  std::vector<std::string> Operands;
  std::map<std::string, std::string, std::less<>> Options;  // flags map to ""

  bool Has(std::string_view name) const { return Options.contains(name); }
  // The option's value, or `fallback` when it was not given.
  std::string ValueOr(std::string_view name, std::string_view fallback) const;
};

// Raises EUsageError for an option not in `options`, a missing value or a value given to a flag.
// A repeated option keeps its last value.
TParsedArguments ParseArguments(std::span<const std::string> args,
                                std::span<const TOptionDef> options);

// Requires between `min` and `max` operands; EUsageError otherwise.
void RequireOperands(const TParsedArguments& parsed, size_t min, size_t max);

// A whole decimal number from min to max; EUsageError naming `what` otherwise.
uint64_t ParseNumber(std::string_view text, uint64_t min, uint64_t max, std::string_view what);

// "WxH" with both sides from 1 to 65535.
struct TSizeArgument {
  int32_t Width = 0, Height = 0;
};
TSizeArgument ParseSize(std::string_view text, std::string_view what);

// Comma-separated items of an option value ("10,20,30").
std::vector<std::string> SplitList(std::string_view text);
