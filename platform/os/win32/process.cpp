// The process service on Windows: the Windows calls themselves, with the handles owned.
#include <utility>

#include "platform/os/process.h"

// Windows last (windows_api.h says why).
#include "platform/os/win32/windows_api.h"

namespace {

HANDLE HandleOf(const TProcessHandle& process) {
  return reinterpret_cast<HANDLE>(process.Native());
}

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
  // The system's switch that leaves the current directory out of the search for a program named
  // without a path (documented with NeedCurrentDirectoryForExePath): a "korvin.exe" planted in
  // whatever directory the program was started from is never run. The own directory, the system
  // directories and PATH are still searched, in that order.
  SetEnvironmentVariableA("NoDefaultCurrentDirectoryInExePath", "1");

  STARTUPINFOA startupInfo{};
  startupInfo.cb = sizeof startupInfo;
  startupInfo.dwFlags = startup.Flags;
  startupInfo.wShowWindow = startup.ShowWindow;
  PROCESS_INFORMATION created{};
  if (!::CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startupInfo, &created)) {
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
