// TAppExec: a non-visual component that starts another program from a command line, optionally
// waits for it, and reports the outcome in ResultCode and ExitCode, in a completion message
// posted to the form that owns it, and through AfterExecute.
//
// Usage (normally set up by a window definition):
//   auto* exec = new TAppExec(form);        // the owner must be a form
//   exec->SetApplicationName("korvin.exe");
//   exec->SetParameters("https://www.example.com");
//   exec->AfterExecute = [](TObject*) { ... };
//   exec->Execute();                        // then read ResultCode() and ExitCode()
//
// Everything runs on the caller's thread; with Wait set, Execute returns only once the started
// program has ended, with no time limit. Meanwhile the application's loop runs nested: the
// owner form is disabled (its controls and close box ignore input), shows the wait cursor and
// keeps painting; timers tick and posted messages are handled.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/core/classes.h"
#include "platform/os/show_command.h"

class TCustomForm;
struct TClassInfo;

// How the started program is asked to show its first window.
enum TShowType : uint8_t {
  sstHide,
  sstMinimize,
  sstRestore,
  sstShow,
  sstShowMaximized,
  sstShowMinimized,
  sstShowMinNoActive,
  sstShowNA,
  sstShowNoActivate,
  sstShowNormal,
};

// The show command for each TShowType, indexed by its ordinal.
inline constexpr std::array<TShowCommand, 10> kShowCommands = {TShowCommand::Hide,
                                                               TShowCommand::Minimize,
                                                               TShowCommand::Restore,
                                                               TShowCommand::Show,
                                                               TShowCommand::ShowMaximized,
                                                               TShowCommand::ShowMinimized,
                                                               TShowCommand::ShowMinNoActive,
                                                               TShowCommand::ShowNA,
                                                               TShowCommand::ShowNoActivate,
                                                               TShowCommand::ShowNormal};

// Posted to the owner form's window after every successful start: WParam 0, LParam ExitCode.
inline constexpr uint32_t kMessageAppExecDone = 32239;  // 0x7DEF

// The text of the box shown when a launcher is given an owner that is not a form.
inline constexpr const char* kAppExecNeedsForm = "TAppExec can only be placed in a form";

class TAppExec : public TComponent {
 public:
  BONUS_CLASS_NAME(TAppExec)
  // Requires `owner` to be a form. Otherwise shows the "TAppExec can only be placed in a form"
  // box and then abandons the construction by raising the silent EAbort, so no launcher results
  // and nothing of it stays with the owner.
  explicit TAppExec(TComponent* owner);

  // Starts one process from "ApplicationName Parameters"; see appexec.cpp for the steps.
  void Execute();

  TCustomForm* OwnerForm() const { return ownerForm_; }
  const std::string& ApplicationName() const { return applicationName_; }
  void SetApplicationName(const std::string& value) { applicationName_ = value; }
  const std::string& Parameters() const { return parameters_; }
  void SetParameters(const std::string& value) { parameters_ = value; }
  TShowType ShowType() const { return showType_; }
  void SetShowType(TShowType value) { showType_ = value; }
  bool Wait() const { return wait_; }
  void SetWait(bool value) { wait_ = value; }
  // -1 after a successful start, otherwise the system's error code (2: program not found).
  int32_t ResultCode() const { return resultCode_; }
  // The exit code of the last program waited for, unchanged as an unsigned 32-bit value. A
  // program killed by a signal reports 128 + the signal number, as a shell does.
  uint32_t ExitCode() const { return exitCode_; }

  TNotifyEvent BeforeExecute;
  TNotifyEvent AfterExecute;

 private:
  void PostCompletion() const;

  TCustomForm* ownerForm_ = nullptr;  // the owner; it outlives the launcher
  std::string applicationName_;
  std::string parameters_;
  TShowType showType_ = sstShowNormal;
  bool wait_ = true;
  int32_t resultCode_ = 0;
  uint32_t exitCode_ = 0;
};

// The published properties of TAppExec, for window definitions. ResultCode and ExitCode are
// read-only and never stored, so a definition cannot name them.
const TClassInfo& TAppExecClass();
