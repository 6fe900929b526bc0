// The application object: the message loop, the main-window rule, posted messages, running work
// on the user-interface thread, the last-chance error handler and the message box.
//
// Usage (a program's entry):
//   TApplication app(backend);              // sets the global Application
//   app.Initialize();
//   try { app.CreateForm<TForm1>(); } catch (const std::exception& e) {
//     app.ShowException(e); return 1; }     // the "Application Error" box
//   app.Run();                              // shows the main form, loops until Terminate
//   return app.ExitCode();
//
// The first form created through CreateForm becomes the main form; closing it terminates the
// application. The application owns its forms (it is their owner component) and destroys them
// with itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/core/classes.h"
#include "platform/core/dispatch.h"
#include "platform/ui/backend.h"
#include "platform/ui/controls.h"

using TMessageEvent = std::function<void(THandle target, const TMessage& message)>;

class TApplication : public TComponent {
 public:
  BONUS_CLASS_NAME(TApplication)
  // The backend outlives the application. The calling thread becomes the user-interface thread.
  explicit TApplication(IBackend& backend);
  ~TApplication() override;

  IBackend& Backend() const { return backend_; }
  // Tells this application apart from earlier ones in the same process (tests make several).
  uint64_t Id() const { return id_; }

  // No start-up hook is registered; kept for the shape of a program's entry.
  void Initialize() {}

  // Creates a form owned by the application; the first one becomes the main form, and its
  // window is created at once, still hidden.
  template <typename TFormClass>
  TFormClass* CreateForm() {
    auto* form = new TFormClass(this);
    AdoptForm(form);
    return form;
  }
  void AdoptForm(TCustomForm* form);
  TCustomForm* MainForm() const { return mainForm_; }

  // Shows the main form and runs the loop until the quit request is taken.
  void Run();
  // Posts the quit request; the loop ends when it takes it.
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Handles pending window-system events and posted messages once.
  void ProcessMessages();
  int ExitCode() const { return exitCode_; }
  void SetExitCode(int code) { exitCode_ = code; }

  // True while one of the program's windows is the active window.
  bool Active() const { return activeForm_ != nullptr; }
  TCustomForm* ActiveForm() const { return activeForm_; }

  // Posts a message to a window; any thread. Dispatched later on the user-interface thread
  // through the window's WndProc; messages for a destroyed window are dropped. Returns false
  // when there is no such window now.
  bool PostMessage(THandle target, uint32_t msg, uintptr_t wParam, intptr_t lParam);
  // Sees every posted message before it is dispatched (for tests and logging).
  TMessageEvent OnMessage;

  // Runs `task` on the user-interface thread and waits for it: directly when called there;
  // otherwise hands it over and blocks until it has run. Returns false without running it when
  // the loop has ended (nothing would run it). A worker must never call this while the
  // user-interface thread waits for that worker.
  bool Synchronize(const std::function<void()>& task);

  // The last-chance handler: shows the "Application Error" box for an exception that reached
  // the top (EAbort is silent).
  void ShowException(const std::exception& error);
  // Modal box owned by the application; returns IDOK or IDCANCEL.
  int MessageBox(const std::string& text, const std::string& caption, uint32_t flags);

  // Window registry, used by windowed controls.
  THandle RegisterWindow(TWinControl* control);
  void UnregisterWindow(THandle handle);
  TWinControl* FindWindow(THandle handle) const;
  void FormActivated(TCustomForm* form, bool active);

 private:
  void Dispatch(THandle target, TMessage message);

  IBackend& backend_;
  TCustomForm* mainForm_ = nullptr;
  TCustomForm* activeForm_ = nullptr;
  bool terminated_ = false;
  std::atomic<bool> loopEnded_ = false;
  int exitCode_ = 0;
  mutable std::mutex windowsMutex_;  // PostMessage looks windows up from any thread
  std::unordered_map<THandle, TWinControl*> windows_;
  const uint64_t id_;
};

// The one application object, set by its constructor.
extern TApplication* Application;

// The text of the "Application Error" box for an exception:
// "Exception %s in module %s at %p.\n%s%s".
std::string ApplicationErrorText(const std::exception& error, const void* address);
// The program file's name without its directory.
std::string ModuleName();

// Screen metrics from the backend.
struct TScreen {
  static int32_t Width();
  static int32_t Height();
  static int32_t PixelsPerInch();
};
