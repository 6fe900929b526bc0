#include "app/appexec.h"

#include <vector>

#include "platform/core/error.h"
#include "platform/core/rtti.h"
#include "platform/os/process.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"

TAppExec::TAppExec(TComponent* owner) : TComponent(owner) {
  ownerForm_ = dynamic_cast<TCustomForm*>(owner);
  if (ownerForm_ == nullptr) {
    if (Application != nullptr) Application->MessageBox(kAppExecNeedsForm, "Error", mbfOk);
    // Leaving the constructor by an exception runs ~TComponent, which takes the half-made
    // launcher off its owner's list; the caller gets no object.
    throw EAbort(kAppExecNeedsForm);
  }
}

void TAppExec::Execute() {
  if (BeforeExecute) BeforeExecute(this);

  const TStartupInfo startup{sizeof(TStartupInfo), kStartupUseShowWindow,
                             kShowCommands.at(showType_)};

  // "ApplicationName Parameters", unquoted, with the space even when Parameters is empty, in a
  // writable zero-terminated buffer (the process call may write into its command line).
  const std::string commandLine = applicationName_ + ' ' + parameters_;
  std::vector<char> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back('\0');

  TProcessInformation info;
  uint32_t lastError = 0;
  if (!CreateProcessA(buffer.data(), startup, info, lastError)) {
    resultCode_ = static_cast<int32_t>(lastError);
  } else {
    resultCode_ = -1;
    info.Thread.Close();
    // Closing the process handle and posting the completion message happen on every way out
    // of the wait, in that order.
    struct TFinish {
      const TAppExec& exec;
      TProcessHandle& process;
      ~TFinish() {
        process.Close();
        exec.PostCompletion();
      }
    } finish{*this, info.Process};
    if (wait_) {
      // The wait keeps the program alive: the owner form is disabled meanwhile and its window
      // goes on painting (TApplication::WaitForProcess).
      uint32_t code = 0;
      const bool ended = Application != nullptr
                             ? Application->WaitForProcess(ownerForm_, info.Process)
                             : WaitForProcess(info.Process);
      exitCode_ = ended && GetExitCodeProcess(info.Process, code) ? code : 0;
    }
  }

  if (AfterExecute) AfterExecute(this);
}

void TAppExec::PostCompletion() const {
  // The owner's window is created first if it does not exist yet. Whether the message could be
  // posted is not examined; nothing in the program depends on it.
  Application->PostMessage(ownerForm_->Handle(), kMessageAppExecDone, 0,
                           static_cast<intptr_t>(exitCode_));
}

const TClassInfo& TAppExecClass() {
  // ShowType and Wait declare no default, so a definition always stores them.
  static const TClassInfo info{
      "TAppExec",
      &TComponentClass(),
      CreateComponent<TAppExec>(),
      {StringProperty("ApplicationName", &TAppExec::SetApplicationName),
       StringProperty("Parameters", &TAppExec::SetParameters),
       EnumProperty("ShowType", &TAppExec::SetShowType,
                    {"sstHide", "sstMinimize", "sstRestore", "sstShow", "sstShowMaximized",
                     "sstShowMinimized", "sstShowMinNoActive", "sstShowNA", "sstShowNoActivate",
                     "sstShowNormal"},
                    std::nullopt),
       BooleanProperty("Wait", &TAppExec::SetWait),
       EventProperty("BeforeExecute", &TAppExec::BeforeExecute),
       EventProperty("AfterExecute", &TAppExec::AfterExecute)}};
  return info;
}
