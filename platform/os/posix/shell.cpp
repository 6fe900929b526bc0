#include "platform/os/shell.h"

#include <cerrno>
#include <optional>

#include "platform/os/posix/spawn.h"

namespace {

int ShellErrorFromErrno(uint32_t error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return SE_ERR_ACCESSDENIED;
    case ENOMEM:
    case EAGAIN:
      return SE_ERR_OOM;
    default:
      return SE_ERR_FNF;
  }
}

}  // namespace

int ShellExecuteOpen(const std::string& verb, const std::string& target,
                     [[maybe_unused]] const std::string& parameters, const std::string& directory,
                     [[maybe_unused]] int showCommand) {
  if (!verb.empty() && verb != "open") return SE_ERR_NOASSOC;

  uint32_t error = 0;
  const std::optional<std::string> opener = FindProgram("xdg-open", error);
  // No opener means no program is associated with addresses at all.
  if (!opener) return error == EACCES ? SE_ERR_ACCESSDENIED : SE_ERR_NOASSOC;

  TSpawnOptions options;
  if (directory != ".") options.Directory = directory;
  options.NewSession = true;
  const std::string args[] = {"xdg-open", target};
  // The handle closes on return; its reaper thread collects the opener when it ends.
  const TProcessHandle child = SpawnProgram(*opener, args, options, error);
  return child.IsOpen() ? kShellExecuteDone : ShellErrorFromErrno(error);
}
