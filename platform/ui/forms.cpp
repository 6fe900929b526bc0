#include "platform/ui/forms.h"

#include <condition_variable>
#include <memory>

#include "platform/core/error.h"
#include "platform/os/executable.h"

TApplication* Application = nullptr;

namespace {
// Handles are unique for the whole process, so a message posted to a window of an application
// that has gone never reaches a window of a later one.
std::atomic<THandle> nextHandle{1};
std::atomic<uint64_t> nextApplicationId{1};

// Posted tasks outlive their application when it is destroyed first; they look it up again.
TApplication* LiveApplication(uint64_t id) {
  return Application && Application->Id() == id ? Application : nullptr;
}
}  // namespace

TApplication::TApplication(IBackend& backend)
    : TComponent(nullptr), backend_(backend), id_(nextApplicationId++) {
  SetUIThread();
  Application = this;
}

TApplication::~TApplication() {
  SetState(csDestroying);
  loopEnded_ = true;
  // Forms go first, while Application still answers their window unregistering.
  DestroyComponents();
  if (Application == this) Application = nullptr;
}

void TApplication::AdoptForm(TCustomForm* form) {
  if (!mainForm_) {
    mainForm_ = form;
    form->HandleNeeded();
  }
}

void TApplication::Run() {
  if (mainForm_ && !terminated_) mainForm_->Show();
  if (!terminated_) backend_.RunLoop();
  loopEnded_ = true;
}

void TApplication::Terminate() {
  if (terminated_) return;
  terminated_ = true;
  // The quit request is posted: the loop first handles what is already queued.
  PostToUIThread([id = id_] {
    if (TApplication* app = LiveApplication(id)) app->backend_.Quit();
  });
}

void TApplication::ProcessMessages() {
  backend_.ProcessEvents();
  RunPendingUITasks();
}

THandle TApplication::RegisterWindow(TWinControl* control) {
  std::lock_guard lock(windowsMutex_);
  const THandle handle = nextHandle++;
  windows_[handle] = control;
  return handle;
}

void TApplication::UnregisterWindow(THandle handle) {
  std::lock_guard lock(windowsMutex_);
  windows_.erase(handle);
}

TWinControl* TApplication::FindWindow(THandle handle) const {
  std::lock_guard lock(windowsMutex_);
  const auto it = windows_.find(handle);
  return it == windows_.end() ? nullptr : it->second;
}

bool TApplication::PostMessage(THandle target, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (!FindWindow(target)) return false;
  PostToUIThread([id = id_, target, msg, wParam, lParam] {
    if (TApplication* app = LiveApplication(id)) app->Dispatch(target, {msg, wParam, lParam, 0});
  });
  return true;
}

void TApplication::Dispatch(THandle target, TMessage message) {
  if (OnMessage && message.Msg != WM_PAINT) OnMessage(target, message);
  // Looked up again: the window may have gone while the message waited.
  if (TWinControl* window = FindWindow(target)) window->WndProc(message);
}

void TApplication::FormActivated(TCustomForm* form, bool active) {
  if (active)
    activeForm_ = form;
  else if (activeForm_ == form)
    activeForm_ = nullptr;
}

bool TApplication::Synchronize(const std::function<void()>& task) {
  if (IsUIThread()) {
    task();
    return true;
  }
  struct TState {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::exception_ptr error;
  };
  auto state = std::make_shared<TState>();
  PostToUIThread([state, &task] {
    // Runs under the state lock, so the waiter cannot give up (and drop `task`) meanwhile.
    std::lock_guard lock(state->mutex);
    if (state->finished) return;
    try {
      task();
    } catch (...) {
      state->error = std::current_exception();
    }
    state->finished = true;
    state->done.notify_all();
  });
  std::unique_lock lock(state->mutex);
  // Checked in slices: the loop can end while we wait, and then nothing would run the task.
  while (!state->finished) {
    if (loopEnded_) {
      state->finished = true;
      return false;
    }
    state->done.wait_for(lock, std::chrono::milliseconds(20));
  }
  if (state->error) std::rethrow_exception(state->error);
  return true;
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  return backend_.MessageBox(text, caption, flags);
}

void TApplication::ShowException(const std::exception& error) {
  if (dynamic_cast<const EAbort*>(&error)) return;
  MessageBox(ApplicationErrorText(error, __builtin_return_address(0)), "Application Error",
             MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

std::string ModuleName() {
  const std::filesystem::path exe = ExecutablePath();
  return exe.empty() ? std::string("unknown") : exe.filename().string();
}

std::string ApplicationErrorText(const std::exception& error, const void* address) {
  const auto* toolkit = dynamic_cast<const Exception*>(&error);
  const std::string message = error.what();
  const char* className = toolkit ? toolkit->ClassName() : "Exception";
  const char* stop = !message.empty() && message.back() == '.' ? "" : ".";
  return FormatMessage("Exception %s in module %s at %p.\n%s%s", className, ModuleName().c_str(),
                       address, message.c_str(), stop);
}

int32_t TScreen::Width() {
  return Application ? Application->Backend().Screen().Width : 0;
}
int32_t TScreen::Height() {
  return Application ? Application->Backend().Screen().Height : 0;
}
int32_t TScreen::PixelsPerInch() {
  return Application ? Application->Backend().Screen().PixelsPerInch : 96;
}
