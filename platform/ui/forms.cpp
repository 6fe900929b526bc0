/*
 * Runs the program's application object and its top-level forms. TApplication keeps a locked
 * registry from process-unique handles to windowed controls. PostMessage and Terminate queue work
 * with PostToUIThread, and that work carries the application's id rather than a pointer, so it
 * finds the application again and does nothing once that application is gone. Synchronize hands a
 * task to the user-interface thread and polls loopEnded_, so a waiter is not stranded after Run or
 * the destructor has ended the loop. TCustomForm turns native mouse, close and activation
 * callbacks into calls on its child controls, gated by TakesInput, answers accessibility queries
 * from its visible children, and rescales its layout for the screen after loading.
 */
#include "platform/ui/forms.h"

#include <condition_variable>
#include <memory>

#include "platform/core/error.h"
#include "platform/core/rtti.h"
#include "platform/os/executable.h"

// Set by each TApplication constructor and cleared by the destructor only if it still points at
// that application, so of two live applications the later one wins.
TApplication* Application = nullptr;

namespace {
// Handles are unique for the whole process, so a message posted to a window of an application
// that has gone never reaches a window of a later one.
std::atomic<THandle> nextHandle{1};
// Starts at 1 and only grows, so LiveApplication never mistakes a new application placed at a
// destroyed one's address for the old one.
std::atomic<uint64_t> nextApplicationId{1};

// Posted tasks outlive their application when it is destroyed first; they look it up again.
TApplication* LiveApplication(uint64_t id) {
  // Matches on id, not address: a task posted by an application that has been destroyed finds
  // null, or a newer application with another id, and does nothing.
  return Application && Application->Id() == id ? Application : nullptr;
}
}  // namespace

TApplication::TApplication(IBackend& backend)
    : TComponent(nullptr), backend_(backend), id_(nextApplicationId++) {
  SetUIThread();
  Application = this;
}

TApplication::~TApplication() {
  // Marked destroying and loopEnded_ set before the forms go, so a Synchronize call waiting on
  // another thread returns false instead of waiting for a loop that will not run again.
  SetState(csDestroying);
  loopEnded_ = true;
  // Forms go first, while Application still answers their window unregistering.
  DestroyComponents();
  // Cleared only if it is still this application, so destroying an older one leaves a newer global
  // in place.
  if (Application == this) Application = nullptr;
}

void TApplication::AdoptForm(TCustomForm* form) {
  // Only the first adopted form becomes the main form; later ones are owned but otherwise
  // untouched. Its window is made now, hidden because the form constructor turned Visible off, and
  // Run shows it.
  if (!mainForm_) {
    mainForm_ = form;
    form->HandleNeeded();
  }
}

void TApplication::Run() {
  // If Terminate was called before Run, for example from a form's constructor, both the show and
  // the loop are skipped.
  if (mainForm_ && !terminated_) mainForm_->Show();
  if (!terminated_) backend_.RunLoop();
  // Set once the loop has returned, so pending Synchronize waiters give up within one 20 ms slice.
  loopEnded_ = true;
}

void TApplication::Terminate() {
  // Repeated calls post only one quit request.
  if (terminated_) return;
  terminated_ = true;
  // The quit request is posted: the loop first handles what is already queued.
  PostToUIThread([id = id_] {
    // The lambda holds only the id, so it stays harmless if the application is destroyed before
    // the loop takes the request.
    if (TApplication* app = LiveApplication(id)) app->backend_.Quit();
  });
}

void TApplication::ProcessMessages() {
  // Window-system events first, then the pending user-interface tasks.
  backend_.ProcessEvents();
  RunPendingUITasks();
}

bool TApplication::WaitForProcess(TCustomForm* form, const TProcessHandle& process) {
  // Undone on every way out, also when a handler run by the nested loop raises.
  class TBusy {
   public:
    TBusy(IBackend& backend, TCustomForm* form)
        : backend_(backend), form_(form && form->Enabled() ? form : nullptr) {
      if (form_) form_->SetEnabled(false);
      backend_.SetWaitCursor(true);
    }
    ~TBusy() {
      backend_.SetWaitCursor(false);
      if (form_) form_->SetEnabled(true);
    }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

   private:
    IBackend& backend_;
    TCustomForm* form_;
  } busy(backend_, form);
  return backend_.WaitForProcess(process);
}

THandle TApplication::RegisterWindow(TWinControl* control) {
  // Locked because PostMessage calls FindWindow from any thread while the user-interface thread
  // registers and unregisters windows.
  std::lock_guard lock(windowsMutex_);
  // Handles start at 1 and are never reused within the process, so 0 is never a registered handle.
  const THandle handle = nextHandle++;
  windows_[handle] = control;
  return handle;
}

void TApplication::UnregisterWindow(THandle handle) {
  std::lock_guard lock(windowsMutex_);
  // Erasing an unknown handle does nothing.
  windows_.erase(handle);
}

TWinControl* TApplication::FindWindow(THandle handle) const {
  std::lock_guard lock(windowsMutex_);
  const auto it = windows_.find(handle);
  // Null for an unknown or already unregistered handle.
  return it == windows_.end() ? nullptr : it->second;
}

bool TApplication::PostMessage(THandle target, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  // Only a snapshot: the window can still go before the message is dispatched, and Dispatch checks
  // again for that.
  if (!FindWindow(target)) return false;
  PostToUIThread([id = id_, target, msg, wParam, lParam] {
    // Runs on the user-interface thread; the id check drops the message if its application has
    // been destroyed meanwhile.
    if (TApplication* app = LiveApplication(id)) app->Dispatch(target, {msg, wParam, lParam, 0});
  });
  return true;
}

void TApplication::Dispatch(THandle target, TMessage message) {
  // OnMessage sees every dispatched message except paint messages, even when the target window has
  // since gone.
  if (OnMessage && message.Msg != kMessagePaint) OnMessage(target, message);
  // Looked up again: the window may have gone while the message waited.
  if (TWinControl* window = FindWindow(target)) window->WndProc(message);
}

void TApplication::FormActivated(TCustomForm* form, bool active) {
  // A deactivation applies only to the form that is currently active: if B activates and A's
  // deactivation arrives afterwards, activeForm_ stays B.
  if (active)
    activeForm_ = form;
  else if (activeForm_ == form)
    activeForm_ = nullptr;
}

bool TApplication::Synchronize(const std::function<void()>& task) {
  // On the user-interface thread the task runs inline, because blocking there would stop the very
  // loop that has to run it.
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
  // Shared so that the posted task can still reach the state after this call has returned.
  auto state = std::make_shared<TState>();
  PostToUIThread([state, &task] {
    // Runs under the state lock, so the waiter cannot give up (and drop `task`) meanwhile.
    std::lock_guard lock(state->mutex);
    // The waiter has given up; task refers to the caller's argument, which may be gone, so it must
    // not be touched.
    if (state->finished) return;
    try {
      task();
    } catch (...) {
      // The exception is carried back and rethrown on the calling thread.
      state->error = std::current_exception();
    }
    state->finished = true;
    state->done.notify_all();
  });
  std::unique_lock lock(state->mutex);
  // Checked in slices: the loop can end while we wait, and then nothing would run the task.
  while (!state->finished) {
    if (loopEnded_) {
      // Marked finished under the lock, so a posted task that runs later returns without calling
      // task. For example, if the loop ends with the task still queued, this returns false within
      // about 20 ms and the queued task does nothing.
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
  // EAbort and its subclasses show nothing.
  if (dynamic_cast<const EAbort*>(&error)) return;
  // The address is where this ShowException call returns to, inside its caller.
  MessageBox(ApplicationErrorText(error, __builtin_return_address(0)), "Application Error",
             mbfOk | mbfIconStop | mbfTaskModal);
}

std::string ModuleName() {
  const std::filesystem::path exe = ExecutablePath();
  // An empty executable path gives the name unknown.
  return exe.empty() ? std::string("unknown") : exe.filename().string();
}

std::string ApplicationErrorText(const std::exception& error, const void* address) {
  const auto* toolkit = dynamic_cast<const Exception*>(&error);
  const std::string message = error.what();
  // Only toolkit exceptions report their own class name; any other std::exception shows as
  // Exception.
  const char* className = toolkit ? toolkit->ClassName() : "Exception";
  // A period is added unless the message already ends with one: Disk full becomes Disk full., and
  // an empty message becomes a lone period.
  const char* stop = !message.empty() && message.back() == '.' ? "" : ".";
  return FormatMessage("Exception %s in module %s at %p.\n%s%s", className, ModuleName().c_str(),
                       address, message.c_str(), stop);
}

// Without an application the screen reads as 0 by 0 at 96 pixels per inch.
int32_t TScreen::Width() {
  return Application ? Application->Backend().Screen().Width : 0;
}
int32_t TScreen::Height() {
  return Application ? Application->Backend().Screen().Height : 0;
}
int32_t TScreen::PixelsPerInch() {
  return Application ? Application->Backend().Screen().PixelsPerInch : 96;
}

// ---- TCustomForm ----

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
  SetControlStyle(0);
  // Default bounds are 320 by 240 at the origin; a loaded definition can override them.
  bounds_ = TRect::FromSize(0, 0, 320, 240);
  // A form is hidden until shown; the message loop shows the main form.
  SetVisible(false);
}

TCustomForm::~TCustomForm() {
  SetState(csDestroying);
  // Clears the application's active form if it is this one, so ActiveForm does not keep pointing
  // at a destroyed form.
  if (Application) Application->FormActivated(this, false);
  // The window goes before the members it reads from (the back buffer).
  DestroyWnd();
}

void TCustomForm::TextChanged() {
  // Before the window exists, the caption reaches it through CreateParams instead.
  if (INativeWindow* window = NativeWindow()) window->SetCaption(Caption());
  TWinControl::TextChanged();
}

TWindowParams TCustomForm::CreateParams() {
  // The window is sized by the client area and takes the caption and border style current when it
  // is created.
  return {Caption(), {ClientWidth(), ClientHeight()}, borderStyle_};
}

void TCustomForm::EnabledChanged() {
  // A form being disabled drops any mouse capture first, so the captured control does not keep
  // getting input that the form now ignores.
  if (!Enabled() && captured_) captured_->SetMouseCapture(false);
  if (INativeWindow* window = NativeWindow()) window->SetEnabled(Enabled());
  TWinControl::EnabledChanged();
}

bool TCustomForm::TakesInput() const {
  // After closing the main form has asked to terminate, the window remains until the quit request
  // is taken; this clause keeps the form from acting on input in that gap.
  return Enabled() &&
         !(Application && Application->Terminated() && Application->MainForm() == this);
}

void TCustomForm::NativeCloseRequest() {
  // The window system's close box reaches Close only while the form takes input.
  if (TakesInput()) Close();
}

std::vector<TControl*> TCustomForm::AccessibleControls() const {
  std::vector<TControl*> controls;
  for (size_t i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    // Invisible controls and controls with no role are left out; the position in this list is the
    // index that AccessibleDefaultAction and WndProc use.
    if (c->Visible() && c->AccessibleRole() != TAccessibleRole::None) controls.push_back(c);
  }
  return controls;
}

std::vector<TAccessibleElement> TCustomForm::AccessibleElements() {
  std::vector<TAccessibleElement> elements;
  for (TControl* c : AccessibleControls())
    elements.push_back(
        {c->AccessibleRole(), c->AccessibleName(), c->BoundsRect(), c->Enabled() && TakesInput()});
  return elements;
}

void TCustomForm::AccessibleDefaultAction(size_t index) {
  // Posted: the assistive technology's call returns at once, and the action runs as a click
  // does, from the loop.
  if (Application && HandleAllocated())
    Application->PostMessage(Handle(), kMessageAccessibleAction, index, 0);
}

void TCustomForm::WndProc(TMessage& message) {
  if (message.Msg != kMessageAccessibleAction) {
    TWinControl::WndProc(message);
    return;
  }
  const std::vector<TControl*> controls = AccessibleControls();
  // The index is checked against the list as it is when the message is handled, and the form and
  // control are checked again, so an index past the end or a control disabled meanwhile does
  // nothing.
  if (message.WParam < controls.size() && TakesInput() && controls[message.WParam]->Enabled())
    controls[message.WParam]->DoDefaultAction();
}

void TCustomForm::CreateWnd() {
  TWinControl::CreateWnd();
  // A form disabled before its window existed gets a disabled window.
  if (!Enabled()) window_->SetEnabled(false);
}

void TCustomForm::Show() {
  // Creates the window first if it does not exist yet.
  HandleNeeded();
  SetVisible(true);
  // Only poScreenCenter and poDesktopCenter ask the backend to center; every other position passes
  // false.
  window_->Show(position_ == poScreenCenter || position_ == poDesktopCenter);
  // The whole client area is invalidated so that the first paint covers it.
  InvalidateRect(ClientRect(), true);
}

void TCustomForm::Hide() {
  // For a form whose window was never created, only Visible is turned off.
  if (window_) window_->Hide();
  SetVisible(false);
}

void TCustomForm::Close() {
  // OnClose runs first in both cases.
  if (OnClose) OnClose(this);
  if (Application && Application->MainForm() == this)
    Application->Terminate();
  else
    Hide();
}

void TCustomForm::Loaded() {
  TWinControl::Loaded();
  // Runs once the definition has been read, so its PixelsPerInch and TextHeight are both known.
  if (scaled_ && Application) ScaleForScreen(Application->Backend().Screen().PixelsPerInch);
}

namespace {

// value * numerator / denominator to the nearest integer, halves away from zero (as Windows'
// MulDiv rounds), so that a scaled layout is as close to the exact proportion as pixels allow;
// truncation would pull every edge towards zero.
int32_t ScaleRounded(int32_t value, int32_t numerator, int32_t denominator) {
  // A 64-bit product, so value times numerator cannot overflow before the division.
  const int64_t product = static_cast<int64_t>(value) * numerator;
  const int64_t half = denominator / 2;
  // Example: 75 * 120 / 96 is exactly 93.75, and (9000 + 48) / 96 gives 94. For -75 the product is
  // -9000, and (-9000 - 48) / 96 truncates to -94.
  return static_cast<int32_t>(product >= 0 ? (product + half) / denominator
                                           : (product - half) / denominator);
}

}  // namespace

void TCustomForm::ScaleForScreen(int32_t screenPixelsPerInch) {
  // The font is rescaled only when the design density is positive and differs from the screen's.
  // For example, a font height of 13 designed at 96 gives 16 at 120, because (1560 + 48) / 96
  // truncates to 16.
  if (screenPixelsPerInch != pixelsPerInch_ && pixelsPerInch_ > 0) {
    TFont f = Font();
    f.Height = ScaleRounded(f.Height, screenPixelsPerInch, pixelsPerInch_);
    f.PixelsPerInch = screenPixelsPerInch;
    SetFont(f);
  }
  const int32_t measured = TextRenderer().Measure(Font(), "0").Height;
  // The layout stays as it is when the measured height equals the design height or either one is
  // not positive, which also keeps textHeight_ from being a zero divisor.
  if (measured == textHeight_ || textHeight_ <= 0 || measured <= 0) return;
  auto scale = [&](int32_t v) { return ScaleRounded(v, measured, textHeight_); };
  SetBounds(Left(), Top(), scale(ClientWidth()), scale(ClientHeight()));
  for (size_t i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    const TRect b = c->BoundsRect();
    // Edges are scaled and then widths derived, so abutting controls stay abutting. With measured
    // 16 and design 13, a control from 10 to 50 goes to 12 to 62, width 50; scaling its width of
    // 40 alone would give 49 and leave a gap before a neighbour that starts at 50.
    c->SetBounds(scale(b.Left), scale(b.Top), scale(b.Right) - scale(b.Left),
                 scale(b.Bottom) - scale(b.Top));
  }
  // Stored so that a second call with the same font finds measured equal to textHeight_ and leaves
  // the layout alone.
  textHeight_ = measured;
}

TControl* TCustomForm::MouseTarget(TPoint p) const {
  // A captured control gets input wherever the pointer is, and whether or not it is enabled.
  if (captured_) return captured_;
  TControl* c = ControlAtPos(p);
  // A disabled control under the pointer swallows the event: nothing behind it receives it.
  return c && c->Enabled() ? c : nullptr;
}

void TCustomForm::NativeMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (!TakesInput()) return;
  if (TControl* c = MouseTarget({x, y})) {
    // Form client coordinates are converted to the control's own before the call.
    const TPoint local = c->FormToClient({x, y});
    c->MouseDown(button, shift, local.X, local.Y);
  }
}

void TCustomForm::NativeMouseMove(TShiftState shift, int32_t x, int32_t y) {
  if (!TakesInput()) return;
  if (TControl* c = MouseTarget({x, y})) {
    const TPoint local = c->FormToClient({x, y});
    c->MouseMove(shift, local.X, local.Y);
  }
}

void TCustomForm::NativeMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (!TakesInput()) return;
  TControl* c = MouseTarget({x, y});
  if (!c) return;
  const TPoint local = c->FormToClient({x, y});
  c->MouseUp(button, shift, local.X, local.Y);
  // As a window system does when a capture ends: the control now under the pointer learns
  // where the pointer is.
  if (!captured_ && !HasState(csDestroying)) {
    TControl* under = MouseTarget({x, y});
    if (under && under != c) {
      const TPoint p = under->FormToClient({x, y});
      under->MouseMove(shift, p.X, p.Y);
    }
  }
}

void TCustomForm::NativeActivate(bool active) {
  active_ = active;
  if (Application) Application->FormActivated(this, active);
}

const TClassInfo& TCustomFormClass() {
  // Built on first use. The third field is null here, where TFormClass supplies
  // CreateComponent<TForm>(). The enum defaults are indices into their name lists: 2 is bsSizeable
  // and 0 is poDesigned, matching the member initialisers. OldCreateOrder is read as a boolean and
  // then discarded.
  static const TClassInfo info{
      "TCustomForm",
      &TControlClass(),
      nullptr,
      {
          IntegerProperty("ClientWidth", &TCustomForm::SetClientWidth),
          IntegerProperty("ClientHeight", &TCustomForm::SetClientHeight),
          ColorProperty("Color", &TCustomForm::SetColor, "clBtnFace"),
          EnumProperty(
              "BorderStyle", &TCustomForm::SetBorderStyle,
              {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"}, 2),
          EnumProperty(
              "Position", &TCustomForm::SetPosition,
              {"poDesigned", "poDefault", "poScreenCenter", "poDesktopCenter", "poMainFormCenter"},
              0),
          IntegerProperty("PixelsPerInch", &TCustomForm::SetPixelsPerInch),
          IntegerProperty("TextHeight", &TCustomForm::SetDesignTextHeight),
          BooleanProperty("Scaled", &TCustomForm::SetScaled, true),
          BooleanProperty("Visible", &TCustomForm::SetVisible, false),
          // Creation-order compatibility of old definitions; our forms have one order.
          MakeProperty<TCustomForm>("OldCreateOrder", [](TCustomForm&, const TPropertyValue& v,
                                                         TReadContext&) { v.AsBoolean(); }),
          EventProperty("OnClose", &TCustomForm::OnClose),
      }};
  return info;
}

const TClassInfo& TFormClass() {
  // Adds no properties of its own; everything comes from TCustomFormClass through the parent link.
  static const TClassInfo info{"TForm", &TCustomFormClass(), CreateComponent<TForm>(), {}};
  return info;
}
