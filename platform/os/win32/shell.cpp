// The shell's "open" service on Windows: the shell call itself.
#include <cstdint>

#include "platform/os/shell.h"

#include "platform/os/win32/com.h"
#include "platform/os/win32/windows_api.h"

#include <shellapi.h>

// The shell's error numbers are Windows' own.
static_assert(kShellErrorFileNotFound == SE_ERR_FNF &&
              kShellErrorAccessDenied == SE_ERR_ACCESSDENIED &&
              kShellErrorOutOfMemory == SE_ERR_OOM && kShellErrorNoAssociation == SE_ERR_NOASSOC);

int ShellExecuteOpen(const std::string& verb, const std::string& target,
                     const std::string& parameters, const std::string& directory,
                     TShowCommand showCommand) {
  EnsureComApartment();  // the shell may hand the request to extensions that need COM
  const HINSTANCE result =
      ShellExecuteA(nullptr, verb.empty() ? nullptr : verb.c_str(), target.c_str(),
                    parameters.empty() ? nullptr : parameters.c_str(),
                    directory.empty() ? nullptr : directory.c_str(), static_cast<int>(showCommand));
  // The result is an error number in the shape of an instance handle.
  return static_cast<int>(reinterpret_cast<intptr_t>(result));
}
