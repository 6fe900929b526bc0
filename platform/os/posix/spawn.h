// The pieces the POSIX process service is made of, for the POSIX services that already hold
// separate arguments (the shell's opener). Not part of the portable interface.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/os/process.h"

// Splits a command line as described at CreateProcessA; element 0 is the program word.
std::vector<std::string> SplitCommandLine(const char* commandLine);

// Finds `name` as described at CreateProcessA. Returns the path, or nothing with the errno value
// (ENOENT, EACCES) in `lastError`.
std::optional<std::string> FindProgram(const std::string& name, uint32_t& lastError);

struct TSpawnOptions {
  // Show command for kShowWindowVariable; none leaves the variable out.
  std::optional<TShowCommand> ShowWindow;
  // Working directory of the child; empty keeps the current one.
  std::string Directory;
  // Start the child in a session of its own, detached from the caller's terminal.
  bool NewSession = false;
};

// Starts the program at `path` with `args` as its argv (args[0] included), as described at
// CreateProcessA. Returns the child, or an empty handle with the errno value in `lastError`.
TProcessHandle SpawnProgram(const std::string& path, std::span<const std::string> args,
                            const TSpawnOptions& options, uint32_t& lastError);
