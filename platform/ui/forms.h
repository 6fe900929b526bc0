// Forms and the application.
//
// TCustomForm / TForm: a top-level window, the windowed control of controls.h (its painting
// model is described there). TApplication: the message loop, the main-window rule, posted
// messages, running work on the user-interface thread, the last-chance error handler and the
// message box.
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

enum TPosition : uint8_t {
  poDesigned,
  poDefault,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter
};

// A top-level window. Closing the main form ends the program (the main-window rule).
class TCustomForm : public TWinControl, public INativeWindowClient {
 public:
  BONUS_CLASS_NAME(TCustomForm)
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;

  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle value) { borderStyle_ = value; }
  TPosition Position() const { return position_; }
  void SetPosition(TPosition value) { position_ = value; }
  void SetClientWidth(int32_t value) { SetBounds(Left(), Top(), value, Height()); }
  void SetClientHeight(int32_t value) { SetBounds(Left(), Top(), Width(), value); }
  int32_t PixelsPerInch() const { return pixelsPerInch_; }
  void SetPixelsPerInch(int32_t value) { pixelsPerInch_ = value; }
  // The text height the layout was designed with.
  int32_t DesignTextHeight() const { return textHeight_; }
  void SetDesignTextHeight(int32_t value) { textHeight_ = value; }
  bool Scaled() const { return scaled_; }
  void SetScaled(bool value) { scaled_ = value; }

  // True while this form's window is the active window.
  bool Active() const { return active_; }
  int32_t ModalResult() const { return modalResult_; }
  void SetModalResult(int32_t value) { modalResult_ = value; }

  void Show();
  void Hide();
  // Asks the form to close: the main form terminates the application (the window stays until
  // the loop takes the quit request); any other form hides.
  void Close();

  // The density rule, run after the definition has been read: the font height is scaled by
  // screen dpi / PixelsPerInch; then, if the font's measured text height differs from the
  // design text height, the client size and the children's bounds scale by measured/design.
  void ScaleForScreen(int32_t screenPixelsPerInch);

  void Loaded() override;

  TBitmap& BackBuffer() override { return TWinControl::BackBuffer(); }
  void WndProc(TMessage& message) override;
  // What assistive technologies see: the visible controls with a role, in z order.
  std::vector<TAccessibleElement> AccessibleElements() override;
  void AccessibleDefaultAction(size_t index) override;
  // The controls AccessibleElements lists, in its order.
  std::vector<TControl*> AccessibleControls() const;
  // False while the form is disabled, and once closing the main form has ended the program:
  // input that the window system delivers anyway (queued before, or asked for by an assistive
  // technology) then does nothing.
  bool TakesInput() const;

  TNotifyEvent OnClose;

 protected:
  TWindowParams CreateParams() override;
  void CreateWnd() override;
  // A caption set after the window exists goes to the window's title.
  void TextChanged() override;
  // A disabled form's window takes no input (the window system's close box included).
  void EnabledChanged() override;

 private:
  void NativeMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void NativeMouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void NativeMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void NativeKeyDown(uint16_t, TShiftState) override {}
  void NativeCloseRequest() override;
  void NativeActivate(bool active) override;
  // The child that receives mouse input at p: the captured one, else the one under p.
  TControl* MouseTarget(TPoint p) const;

  friend class TControl;
  friend class TApplication;
  TControl* captured_ = nullptr;
  TFormBorderStyle borderStyle_ = bsSizeable;
  TPosition position_ = poDesigned;
  int32_t pixelsPerInch_ = 96;
  int32_t textHeight_ = 13;
  bool scaled_ = true;
  bool active_ = false;
  int32_t modalResult_ = 0;
};

class TForm : public TCustomForm {
 public:
  BONUS_CLASS_NAME(TForm)
  using TCustomForm::TCustomForm;
};

// Class infos for window definitions (rtti.h).
const TClassInfo& TCustomFormClass();
const TClassInfo& TFormClass();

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
  // Waits until `process` has ended while the program stays alive: `form` (if any) is disabled
  // for the wait, so its controls and close box ignore input, the wait cursor shows over the
  // program's windows, and the loop keeps running nested (paints, timers, posted messages).
  // Afterwards the form is enabled again (if it was before) and the cursor restored. Returns
  // what WaitForProcess (platform/os/process.h) returns.
  bool WaitForProcess(TCustomForm* form, const TProcessHandle& process);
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
  // Modal box owned by the application; returns kMessageBoxOk or kMessageBoxCancel.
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
