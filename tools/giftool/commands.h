// The subcommands of giftool. Each command group lives in its own file and registers its
// commands with a static TCommandRegistration, so adding a command means adding a file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct TToolCommand {
  std::string_view name;
  std::string_view usage;  // arguments after the command name, for the usage text
  // Runs the command with the arguments after its name; returns the exit code. Errors of the
  // toolkit (a bad file, say) may be thrown: main reports them and exits with 1.
  int (*run)(std::span<const std::string> args);
};

// The registered commands, in registration order.
std::vector<TToolCommand>& ToolCommands();

struct TCommandRegistration {
  explicit TCommandRegistration(TToolCommand command) { ToolCommands().push_back(command); }
};

// Prints the usage of one command to stderr and returns the exit code for bad usage (2).
int UsageError(const TToolCommand& command);

class TGIFImage;
// The pixel budget of every picture the tool reads (--max-pixels; TGIFImage's default otherwise).
int64_t& ToolMaxPixels();
// Gives the picture the tool's pixel budget, then reads the file into it; with decodeFirst,
// frame 0 is decoded at once, as reading a file normally does.
void ReadPicture(TGIFImage& picture, const std::string& path, bool decodeFirst = true);
