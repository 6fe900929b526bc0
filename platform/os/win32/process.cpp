// The process service on Windows: the Windows calls themselves, with the handles owned.
#include <cwchar>
#include <optional>
#include <string>
#include <utility>

#include "platform/os/process.h"

#include "platform/os/win32/windows_api.h"

namespace {

// The show commands, the start-up flag and the exit code of a running child are Windows' own
// numbers, so they reach the system unchanged.
static_assert(static_cast<int>(TShowCommand::Hide) == SW_HIDE &&
              static_cast<int>(TShowCommand::ShowNormal) == SW_SHOWNORMAL &&
              static_cast<int>(TShowCommand::ShowMinimized) == SW_SHOWMINIMIZED &&
              static_cast<int>(TShowCommand::ShowMaximized) == SW_SHOWMAXIMIZED &&
              static_cast<int>(TShowCommand::ShowNoActivate) == SW_SHOWNOACTIVATE &&
              static_cast<int>(TShowCommand::Show) == SW_SHOW &&
              static_cast<int>(TShowCommand::Minimize) == SW_MINIMIZE &&
              static_cast<int>(TShowCommand::ShowMinNoActive) == SW_SHOWMINNOACTIVE &&
              static_cast<int>(TShowCommand::ShowNA) == SW_SHOWNA &&
              static_cast<int>(TShowCommand::Restore) == SW_RESTORE);
static_assert(kStartupUseShowWindow == STARTF_USESHOWWINDOW);
static_assert(kExitCodeStillActive == STILL_ACTIVE);

HANDLE HandleOf(const TProcessHandle& process) {
  return reinterpret_cast<HANDLE>(process.Native());
}

// The system's switch that leaves the current directory out of the search for a program named
// without a path (documented with NeedCurrentDirectoryForExePath).
constexpr wchar_t kNoCurrentDirectorySearch[] = L"NoDefaultCurrentDirectoryInExePath";

// A copy of the calling process's environment block, as the system keeps it (UTF-16, each
// entry zero-terminated, an empty entry at the end).
std::wstring EnvironmentBlock() {
  wchar_t* strings = GetEnvironmentStringsW();
  if (strings == nullptr) return std::wstring(2, L'\0');
  const wchar_t* end = strings;
  while (*end != L'\0') end += wcslen(end) + 1;
  std::wstring block(strings, static_cast<size_t>(end + 1 - strings));
  FreeEnvironmentStringsW(strings);
  return block;
}

// Sets an environment variable of the calling process for a scope, then puts back what was
// there (or removes it again).
class TScopedVariable {
 public:
  TScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size > 0) {
      std::wstring old(size, L'\0');
      old.resize(GetEnvironmentVariableW(name, old.data(), size));
      old_ = std::move(old);
    }
    SetEnvironmentVariableW(name, value);
  }
  ~TScopedVariable() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
  TScopedVariable(const TScopedVariable&) = delete;
  TScopedVariable& operator=(const TScopedVariable&) = delete;

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

}  // namespace

TProcessHandle::TProcessHandle(TProcessHandle&& other) noexcept
    : native_(std::exchange(other.native_, 0)) {}

TProcessHandle& TProcessHandle::operator=(TProcessHandle&& other) noexcept {
  if (this != &other) {
    Close();
    native_ = std::exchange(other.native_, 0);
  }
  return *this;
}

void TProcessHandle::Close() noexcept {
  // The child keeps running; only our reference to it goes.
  if (IsOpen()) CloseHandle(reinterpret_cast<HANDLE>(std::exchange(native_, 0)));
}

bool CreateProcessA(char* commandLine, const TStartupInfo& startup, TProcessInformation& info,
                    uint32_t& lastError) {
  // The child gets the user's environment as it is, without the switch below.
  std::wstring environment = EnvironmentBlock();
  // The search that CreateProcess makes reads the switch from the calling process: with it, a
  // "korvin.exe" planted in whatever directory the program was started from is never run. The
  // own directory, the system directories and PATH are still searched, in that order.
  const TScopedVariable noCurrentDirectory(kNoCurrentDirectorySearch, L"1");

  STARTUPINFOA startupInfo{};
  startupInfo.cb = sizeof startupInfo;
  startupInfo.dwFlags = startup.Flags;
  startupInfo.wShowWindow = static_cast<WORD>(startup.ShowWindow);
  PROCESS_INFORMATION created{};
  if (!::CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), nullptr, &startupInfo, &created)) {
    lastError = GetLastError();
    return false;
  }
  info.Process = TProcessHandle(reinterpret_cast<TProcessHandle::TNative>(created.hProcess));
  info.Thread = TProcessHandle(reinterpret_cast<TProcessHandle::TNative>(created.hThread));
  return true;
}

bool WaitForProcess(const TProcessHandle& process) {
  return process.IsOpen() && WaitForSingleObject(HandleOf(process), INFINITE) == WAIT_OBJECT_0;
}

bool GetExitCodeProcess(const TProcessHandle& process, uint32_t& exitCode) {
  DWORD code = 0;
  if (!process.IsOpen() || !::GetExitCodeProcess(HandleOf(process), &code)) return false;
  exitCode = code;
  return true;
}
