#include "platform/os/executable.h"

#include <string>

#include "platform/os/win32/windows_api.h"

std::filesystem::path ExecutablePath() {
  // The call cuts the name to the buffer without saying how long it is: grow until it fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}
