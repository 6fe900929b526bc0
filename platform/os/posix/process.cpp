#include "platform/os/posix/spawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/os/executable.h"

extern char** environ;

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// RAII owner of a posix_spawn record: made by Init, destroyed by Destroy if Init succeeded.
template <typename TRecord, int (*Init)(TRecord*), int (*Destroy)(TRecord*)>
class TSpawnRecord {
 public:
  TSpawnRecord() : error_(Init(&record_)) {}
  ~TSpawnRecord() {
    if (error_ == 0) Destroy(&record_);
  }
  TSpawnRecord(const TSpawnRecord&) = delete;
  TSpawnRecord& operator=(const TSpawnRecord&) = delete;
  int InitError() const { return error_; }
  TRecord* Get() { return &record_; }

 private:
  TRecord record_;
  int error_;
};

using TSpawnAttributes =
    TSpawnRecord<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;
using TSpawnFileActions = TSpawnRecord<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                       posix_spawn_file_actions_destroy>;

// Directories searched for a program named without a '/', in order.
std::vector<std::string> SearchDirectories() {
  std::vector<std::string> directories;
  if (const std::filesystem::path self = ExecutablePath(); !self.empty())
    directories.push_back(self.parent_path().string());

  const char* path = std::getenv("PATH");
  std::string defaultPath;
  if (path == nullptr) {
    // No PATH at all: the system's standard utilities path, as execvp uses it.
    defaultPath.resize(confstr(_CS_PATH, nullptr, 0));
    confstr(_CS_PATH, defaultPath.data(), defaultPath.size());
    defaultPath.resize(std::strlen(defaultPath.c_str()));
    path = defaultPath.c_str();
  }
  for (std::string_view rest = path; !rest.empty();) {
    const size_t colon = rest.find(':');
    const std::string_view element = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // Empty and relative elements name the current directory or lie below it: skipped, so that
    // a file planted in the working directory is never started.
    if (element.starts_with('/')) directories.emplace_back(element);
  }
  return directories;
}

}  // namespace

TProcessHandle::TProcessHandle(TProcessHandle&& other) noexcept
    : native_(std::exchange(other.native_, 0)),
      status_(std::exchange(other.status_, std::nullopt)) {}

TProcessHandle& TProcessHandle::operator=(TProcessHandle&& other) noexcept {
  if (this != &other) {
    Close();
    native_ = std::exchange(other.native_, 0);
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

void TProcessHandle::Close() noexcept {
  if (!IsOpen()) return;
  const auto pid = static_cast<pid_t>(std::exchange(native_, 0));
  const bool ended = status_.has_value();
  status_.reset();
  if (ended) return;
  // The child outlives its handle, as on Windows; someone must still collect its status.
  try {
    std::thread([pid] {
      int status;
      while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the child stays a zombie until this process ends.
  }
}

namespace {

// Collects the child's wait status into `status` if it has ended; blocks until then when `block`
// is set. Returns false when the system call fails.
bool Reap(pid_t pid, std::optional<int>& status, bool block) {
  if (status) return true;
  for (;;) {
    int collected;
    const pid_t result = waitpid(pid, &collected, block ? 0 : WNOHANG);
    if (result == pid) {
      status = collected;
      return true;
    }
    if (result == 0) return true;  // still running
    if (errno != EINTR) return false;
  }
}

}  // namespace

bool WaitForProcess(const TProcessHandle& process) {
  return process.IsOpen() &&
         Reap(static_cast<pid_t>(process.Native()), process.status_, /*block=*/true);
}

bool GetExitCodeProcess(const TProcessHandle& process, uint32_t& exitCode) {
  if (!process.IsOpen() ||
      !Reap(static_cast<pid_t>(process.Native()), process.status_, /*block=*/false))
    return false;
  const std::optional<int>& status = process.status_;
  if (!status) {
    exitCode = kExitCodeStillActive;
  } else if (WIFEXITED(*status)) {
    exitCode = WEXITSTATUS(*status);
  } else if (WIFSIGNALED(*status)) {
    // POSIX has no exit code for a killed child; report it the way a shell does.
    exitCode = 128 + WTERMSIG(*status);
  } else {
    return false;
  }
  return true;
}

std::vector<std::string> SplitCommandLine(const char* commandLine) {
  std::vector<std::string> args(1);
  const char* p = commandLine;

  // The program word: quotes group and are dropped, backslashes are plain characters.
  for (bool quoted = false; *p != '\0' && (quoted || !IsBlank(*p)); ++p) {
    if (*p == '"') {
      quoted = !quoted;
    } else {
      args[0] += *p;
    }
  }

  for (;;) {
    while (IsBlank(*p)) ++p;
    if (*p == '\0') break;
    std::string& arg = args.emplace_back();
    for (bool quoted = false; *p != '\0' && (quoted || !IsBlank(*p));) {
      size_t backslashes = 0;
      while (*p == '\\') {
        ++backslashes;
        ++p;
      }
      if (*p != '"') {
        arg.append(backslashes, '\\');
        if (*p != '\0' && (quoted || !IsBlank(*p))) arg += *p++;
        continue;
      }
      arg.append(backslashes / 2, '\\');
      if (backslashes % 2 == 1) {
        arg += '"';
        ++p;
      } else if (quoted && p[1] == '"') {
        arg += '"';  // "" inside quotes
        p += 2;
      } else {
        quoted = !quoted;
        ++p;
      }
    }
  }
  return args;
}

std::optional<std::string> FindProgram(const std::string& name, uint32_t& lastError) {
  if (name.empty()) {
    lastError = ENOENT;
    return std::nullopt;
  }
  if (name.find('/') != std::string::npos) return name;  // posix_spawn reports what is wrong

  // Like execvp, a file that is there but cannot be run does not end the search; it only turns
  // the final "not found" into "access denied".
  bool denied = false;
  for (const std::string& directory : SearchDirectories()) {
    std::string candidate = directory + '/' + name;
    struct stat info;
    if (stat(candidate.c_str(), &info) != 0) continue;
    if (S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) return candidate;
    denied = true;
  }
  lastError = denied ? EACCES : ENOENT;
  return std::nullopt;
}

TProcessHandle SpawnProgram(const std::string& path, std::span<const std::string> args,
                            const TSpawnOptions& options, uint32_t& lastError) {
  TSpawnAttributes attributes;
  TSpawnFileActions actions;
  int error = attributes.InitError() != 0 ? attributes.InitError() : actions.InitError();

  // Signals the caller catches or blocks are its own business, not the child's.
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.NewSession) flags |= POSIX_SPAWN_SETSID;
  if (error == 0) error = posix_spawnattr_setflags(attributes.Get(), flags);
  if (error == 0) error = posix_spawnattr_setsigdefault(attributes.Get(), &all);
  if (error == 0) error = posix_spawnattr_setsigmask(attributes.Get(), &none);
  // Only stdin, stdout and stderr reach the child; descriptors opened without O_CLOEXEC by
  // anyone in this process stay here.
  if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(actions.Get(), 3);
  if (error == 0 && !options.Directory.empty()) {
    error = posix_spawn_file_actions_addchdir_np(actions.Get(), options.Directory.c_str());
  }
  if (error != 0) {
    lastError = error;
    return TProcessHandle();
  }

  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  const std::string showVariable = std::string(kShowWindowVariable) + '=';
  const std::string showSetting =
      options.ShowWindow ? showVariable + std::to_string(static_cast<int>(*options.ShowWindow))
                         : std::string();
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with(showVariable)) envp.push_back(*entry);
  }
  if (options.ShowWindow) envp.push_back(const_cast<char*>(showSetting.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  error =
      posix_spawn(&pid, path.c_str(), actions.Get(), attributes.Get(), argv.data(), envp.data());
  if (error != 0) {
    lastError = error;
    return TProcessHandle();
  }
  return TProcessHandle(static_cast<TProcessHandle::TNative>(pid));
}

bool CreateProcessA(char* commandLine, const TStartupInfo& startup, TProcessInformation& info,
                    uint32_t& lastError) {
  if (commandLine == nullptr) {
    lastError = EINVAL;
    return false;
  }
  const std::vector<std::string> args = SplitCommandLine(commandLine);
  const std::optional<std::string> path = FindProgram(args[0], lastError);
  if (!path) return false;

  TSpawnOptions options;
  if (startup.Flags & kStartupUseShowWindow) options.ShowWindow = startup.ShowWindow;
  TProcessHandle child = SpawnProgram(*path, args, options, lastError);
  if (!child.IsOpen()) return false;
  info.Process = std::move(child);
  info.Thread = TProcessHandle();
  return true;
}
