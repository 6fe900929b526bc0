// The shell's "open" service on Windows: the shell call itself.
#include <cstdint>

#include "platform/os/shell.h"

// Windows last (windows_api.h says why).
#include "platform/os/win32/com.h"
#include "platform/os/win32/windows_api.h"

#include <shellapi.h>

int ShellExecuteOpen(const std::string& verb, const std::string& target,
                     const std::string& parameters, const std::string& directory, int showCommand) {
  EnsureComApartment();  // the shell may hand the request to extensions that need COM
  const HINSTANCE result =
      ShellExecuteA(nullptr, verb.empty() ? nullptr : verb.c_str(), target.c_str(),
                    parameters.empty() ? nullptr : parameters.c_str(),
                    directory.empty() ? nullptr : directory.c_str(), showCommand);
  // The result is an error number in the shape of an instance handle.
  return static_cast<int>(reinterpret_cast<intptr_t>(result));
}
