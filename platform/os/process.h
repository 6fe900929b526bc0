// The process service: starts a program from a Windows-style command line, waits for it and
// reads its exit code, in the shape of the Windows calls it stands for (create, wait, read the
// exit code, close the handles, last error), so that a launcher written against those calls can
// follow its steps one by one. Implemented on Windows by those calls themselves
// (platform/os/win32) and on POSIX with posix_spawn, never a shell (platform/os/posix).
//
// On both systems the program is searched for as Windows searches it, except that the current
// directory is never searched: a program planted in the working directory is never started.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/os/show_command.h"

// Start-up information of a new process. Only the show command is carried; Size is kept so that
// callers can fill the record the way the Windows call expects it.
struct TStartupInfo {
  uint32_t Size;
  uint32_t Flags;
  TShowCommand ShowWindow;
};

// Flag of TStartupInfo::Flags: ShowWindow is to be used (Windows' value).
inline constexpr uint32_t kStartupUseShowWindow = 0x1;

// X11 offers no way to tell another program how to show its first window. On POSIX the show
// command therefore travels to the child in this environment variable (decimal), set only when
// kStartupUseShowWindow is given, so that a companion program built for this system can honour
// it; an inherited value is never passed on. On Windows it travels in the start-up information.
inline constexpr const char* kShowWindowVariable = "STARTUP_SHOW_WINDOW";

// What GetExitCodeProcess reports for a child that is still running (Windows' value).
inline constexpr uint32_t kExitCodeStillActive = 259;

// Move-only owner of a started child (or, on Windows, of its first thread). A child whose handle
// is closed before it has been waited for keeps running. On POSIX a background thread then reaps
// it when it ends, so no zombie is left; POSIX has no separate handle for the child's first
// thread, so there the "thread handle" of TProcessInformation owns nothing.
// A handle is used by one thread at a time.
class TProcessHandle {
 public:
  // The system's value: a process id on POSIX, a HANDLE on Windows; 0 owns nothing.
  using TNative = intptr_t;

  TProcessHandle() = default;
  explicit TProcessHandle(TNative native) : native_(native) {}
  TProcessHandle(TProcessHandle&& other) noexcept;
  TProcessHandle& operator=(TProcessHandle&& other) noexcept;
  TProcessHandle(const TProcessHandle&) = delete;
  TProcessHandle& operator=(const TProcessHandle&) = delete;
  ~TProcessHandle() { Close(); }

  // True while the handle owns something.
  bool IsOpen() const { return native_ != 0; }
  TNative Native() const { return native_; }
  // Gives up the child; closing twice does nothing.
  void Close() noexcept;

 private:
  friend bool WaitForProcess(const TProcessHandle& process);
  friend bool GetExitCodeProcess(const TProcessHandle& process, uint32_t& exitCode);

  TNative native_ = 0;
  // POSIX only: the wait status once the child has been reaped (its pid may then belong to
  // someone else).
  mutable std::optional<int> status_;
};

struct TProcessInformation {
  TProcessHandle Process;
  TProcessHandle Thread;
};

// Starts the program named by the first word of commandLine, a zero-terminated text that the
// call may write into. On success fills `info` and returns true; otherwise returns false with
// the system's error code in `lastError` (2 when the program is not found on either system;
// POSIX errno values otherwise, such as EACCES 13 for a file that is not executable; Windows
// error codes on Windows).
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
// Program search, for a name without a directory: the directory of the running program comes
// first, then the system's own places (Windows: its system directories), then each directory of
// PATH; the current directory is never searched. On POSIX, empty and relative PATH elements are
// skipped for the same reason and no ".exe" is appended; on Windows ".exe" is appended to a name
// without an extension, as the system does, and the current directory is left out through the
// system's documented switch, the NoDefaultCurrentDirectoryInExePath environment variable, which
// this call sets in the calling process for the search only and then restores.
//
// The child inherits the environment as it was before the call (on POSIX with the show command
// as above; the switch never reaches it), the current directory and
// the standard input, output and error; on POSIX no other file descriptor, its signal mask is
// cleared and its signal dispositions are the defaults; on Windows no handle is inherited.
bool CreateProcessA(char* commandLine, const TStartupInfo& startup, TProcessInformation& info,
                    uint32_t& lastError);

// Waits with no time limit until the child ends; on POSIX it is reaped, retrying after signals.
// Returns false when the wait fails (closed handle; on POSIX also when the child was reaped
// elsewhere, e.g. while SIGCHLD is ignored).
bool WaitForProcess(const TProcessHandle& process);

// The exit code of an ended child: on Windows its full 32-bit exit code; on POSIX its exit status
// (0..255), and a child killed by a signal reports 128 + the signal number, as a shell does.
// A child still running reports kExitCodeStillActive. Returns false for a closed handle or when the
// status cannot be read.
bool GetExitCodeProcess(const TProcessHandle& process, uint32_t& exitCode);
