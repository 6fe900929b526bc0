// The process service: starts a program from a Windows-style command line, waits for it and
// reads its exit code, in the shape of the Windows calls it stands for (create, wait, read the
// exit code, close the handles, last error), so that a launcher written against those calls can
// follow its steps one by one. POSIX only: posix_spawn, never a shell.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Start-up information of a new process. Only the show command is carried; Size is kept so that
// callers can fill the record the way the Windows call expects it.
struct TStartupInfo {
  uint32_t Size;
  uint32_t Flags;
  uint16_t ShowWindow;
};

// Flag of TStartupInfo::Flags: ShowWindow is to be used.
inline constexpr uint32_t STARTF_USESHOWWINDOW = 0x1;

// Show commands for a started program's first window.
inline constexpr uint16_t SW_HIDE = 0;
inline constexpr uint16_t SW_SHOWNORMAL = 1;
inline constexpr uint16_t SW_SHOWMINIMIZED = 2;
inline constexpr uint16_t SW_SHOWMAXIMIZED = 3;
inline constexpr uint16_t SW_SHOWNOACTIVATE = 4;
inline constexpr uint16_t SW_SHOW = 5;
inline constexpr uint16_t SW_MINIMIZE = 6;
inline constexpr uint16_t SW_SHOWMINNOACTIVE = 7;
inline constexpr uint16_t SW_SHOWNA = 8;
inline constexpr uint16_t SW_RESTORE = 9;

// X11 offers no way to tell another program how to show its first window. The show command
// therefore travels to the child in this environment variable (decimal), set only when
// STARTF_USESHOWWINDOW is given, so that a companion program built for this system can honour
// it. An inherited value is never passed on.
inline constexpr const char* kShowWindowVariable = "STARTUP_SHOW_WINDOW";

// What GetExitCodeProcess reports for a child that is still running.
inline constexpr uint32_t STILL_ACTIVE = 259;

// Move-only owner of a started child. A child whose handle is closed before it has been waited
// for keeps running, as on Windows; a background thread reaps it when it ends, so no zombie is
// left. The "thread handle" of TProcessInformation owns nothing: POSIX has no separate handle
// for the child's first thread.
// A handle is used by one thread at a time.
class TProcessHandle {
 public:
  TProcessHandle() = default;
  explicit TProcessHandle(pid_t pid) : pid_(pid) {}
  TProcessHandle(TProcessHandle&& other) noexcept;
  TProcessHandle& operator=(TProcessHandle&& other) noexcept;
  TProcessHandle(const TProcessHandle&) = delete;
  TProcessHandle& operator=(const TProcessHandle&) = delete;
  ~TProcessHandle() { Close(); }

  // True while the handle owns a child.
  bool IsOpen() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Gives up the child; closing twice does nothing.
  void Close() noexcept;

 private:
  friend bool WaitForProcess(const TProcessHandle& process);
  friend bool GetExitCodeProcess(const TProcessHandle& process, uint32_t& exitCode);

  // Collects the child's status if it has ended; blocks until then when `block` is set.
  // Returns false when the system call fails.
  bool Reap(bool block) const;

  pid_t pid_ = -1;
  // The wait status once the child has been reaped (the pid may then belong to someone else).
  mutable std::optional<int> status_;
};

struct TProcessInformation {
  TProcessHandle Process;
  TProcessHandle Thread;
};

// Starts the program named by the first word of commandLine, a zero-terminated text that the
// Windows call may write into (this one does not). On success fills `info` and returns true;
// otherwise returns false with the errno value in `lastError` (ENOENT 2 when the program is not
// found, EACCES 13 when it is not executable, ...).
//
// Command line, split as a C runtime on Windows splits it for its program:
// - The program is the text up to the first space or tab outside double quotes; quotes in it
//   only group and are dropped, backslashes are plain characters. An unquoted name with spaces
//   is therefore cut at its first space: "my prog x" starts "my" with the arguments "prog", "x".
// - The rest is split at spaces and tabs outside double quotes. 2n backslashes before a quote
//   give n backslashes and the quote groups; 2n+1 give n backslashes and a literal quote;
//   backslashes elsewhere are literal; "" inside quotes is a literal quote. Trailing whitespace
//   adds no argument.
// The program's argv[0] is the program word as written.
//
// Program search: a name containing '/' is used as given. Otherwise the directory of the running
// program comes first, then each absolute directory of PATH; the current directory is never
// searched (empty and relative PATH elements are skipped). No ".exe" is appended.
//
// The child inherits the environment (with the show command as above), the current directory,
// stdin, stdout and stderr, and no other file descriptor; its signal mask is cleared and its
// signal dispositions are the defaults.
bool CreateProcessA(char* commandLine, const TStartupInfo& startup, TProcessInformation& info,
                    uint32_t& lastError);

// Waits with no time limit until the child ends and reaps it; retries after signals. Returns
// false when the wait fails (closed handle, or the child was reaped elsewhere, e.g. while
// SIGCHLD is ignored).
bool WaitForProcess(const TProcessHandle& process);

// The exit code of an ended child: its exit status (0..255); a child killed by a signal reports
// 128 + the signal number, as a shell does. A child still running reports STILL_ACTIVE.
// Returns false for a closed handle or when the status cannot be read.
bool GetExitCodeProcess(const TProcessHandle& process, uint32_t& exitCode);

// The pieces CreateProcessA is made of, for callers that already hold separate arguments.

// Splits a command line as described at CreateProcessA; element 0 is the program word.
std::vector<std::string> SplitCommandLine(const char* commandLine);

// Finds `name` as described at CreateProcessA. Returns the path, or nothing with the errno value
// (ENOENT, EACCES) in `lastError`.
std::optional<std::string> FindProgram(const std::string& name, uint32_t& lastError);

struct TSpawnOptions {
  // Show command for kShowWindowVariable; none leaves the variable out.
  std::optional<uint16_t> ShowWindow;
  // Working directory of the child; empty keeps the current one.
  std::string Directory;
  // Start the child in a session of its own, detached from the caller's terminal.
  bool NewSession = false;
};

// Starts the program at `path` with `args` as its argv (args[0] included), as described at
// CreateProcessA. Returns the child, or an empty handle with the errno value in `lastError`.
TProcessHandle SpawnProgram(const std::string& path, std::span<const std::string> args,
                            const TSpawnOptions& options, uint32_t& lastError);
