#include "platform/os/shell.h"

#include <cerrno>
#include <optional>

#include "platform/os/posix/spawn.h"

namespace {

int ShellErrorFromErrno(uint32_t error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return kShellErrorAccessDenied;
    case ENOMEM:
    case EAGAIN:
      return kShellErrorOutOfMemory;
    default:
      return kShellErrorFileNotFound;
  }
}

}  // namespace

int ShellExecuteOpen(const std::string& verb, const std::string& target,
                     [[maybe_unused]] const std::string& parameters, const std::string& directory,
                     [[maybe_unused]] TShowCommand showCommand) {
  if (!verb.empty() && verb != "open") return kShellErrorNoAssociation;

  uint32_t error = 0;
  const std::optional<std::string> opener = FindProgram("xdg-open", error);
  // No opener means no program is associated with addresses at all.
  if (!opener) return error == EACCES ? kShellErrorAccessDenied : kShellErrorNoAssociation;

  TSpawnOptions options;
  if (directory != ".") options.Directory = directory;
  options.NewSession = true;
  const std::string args[] = {"xdg-open", target};
  // The handle closes on return; its reaper thread collects the opener when it ends.
  const TProcessHandle child = SpawnProgram(*opener, args, options, error);
  return child.IsOpen() ? kShellExecuteDone : ShellErrorFromErrno(error);
}
