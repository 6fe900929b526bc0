// The shell's "open" service: hands a page address to the user's browser, in the shape of the
// Windows shell call it stands for. On Windows it is that call (ShellExecuteA); on POSIX it
// starts the desktop's opener, `xdg-open`.
#pragma once

#include <string>

#include "platform/os/show_command.h"

// Results of ShellExecuteOpen. As with the Windows call, a value above 32 means the request was
// handed on; smaller values are error numbers.
inline constexpr int kShellErrorFileNotFound = 2;
inline constexpr int kShellErrorAccessDenied = 5;
inline constexpr int kShellErrorOutOfMemory = 8;
inline constexpr int kShellErrorNoAssociation = 31;
inline constexpr int kShellExecuteDone = 33;

// Carries out `verb` on `target` with no owner window and returns without waiting for whatever
// it starts. The result is informational; callers may ignore it.
//
// Windows: ShellExecuteA(nullptr, verb, target, parameters or none when empty, directory,
// showCommand); an empty verb is the default verb.
//
// POSIX: starts `xdg-open` with `target` as its one argument. The opener is found the way the
// process service finds programs (never in the current directory) and runs without a shell, so
// quotes, semicolons and spaces in the target stay part of that one argument. The opener runs
// detached, in its own session; a background thread reaps it.
// - verb: "open" (or empty, the default verb); any other verb gives kShellErrorNoAssociation.
// - parameters: not passed on, since xdg-open takes exactly one argument.
// - directory: the opener's working directory; "." or empty keeps the current one.
// - showCommand: not passed on; how the browser shows itself is the desktop's choice.
int ShellExecuteOpen(const std::string& verb, const std::string& target,
                     const std::string& parameters, const std::string& directory,
                     TShowCommand showCommand);
