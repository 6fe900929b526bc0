// The seam between the toolkit and a real window system. Everything the toolkit needs of one
// fits here: top-level windows that show our own pixel surfaces and report input, a message
// loop, timers on the user-interface thread, the message box, screen metrics and text rendering
// (ITextRenderer in graphics.h). The Qt backend (platform/qt) and the Win32 backend
// (platform/win32) implement it; the unit tests use one without any window system
// (tests/support/headless_backend.h).
//
// Thread rules: every call is made on the user-interface thread, except INativeWindow::Present,
// which any thread may call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/types.h"

class TBitmap;
class TProcessHandle;

enum class TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

// Modifier keys and mouse buttons held during an input event.
using TShiftState = uint32_t;
enum TShiftFlag : uint32_t {
  ssShift = 1u << 0,
  ssAlt = 1u << 1,
  ssCtrl = 1u << 2,
  ssLeft = 1u << 3,
  ssRight = 1u << 4,
  ssMiddle = 1u << 5,
  ssDouble = 1u << 6,  // the press is the second press of a double click
};

enum TFormBorderStyle : uint8_t {
  bsNone,
  bsSingle,
  bsSizeable,
  bsDialog,
  bsToolWindow,
  bsSizeToolWin
};

// What assistive technologies (screen readers) are told a window-less control is.
enum class TAccessibleRole : uint8_t { None, Graphic, PushButton };

// One window-less control as assistive technologies see it.
struct TAccessibleElement {
  TAccessibleRole Role = TAccessibleRole::None;
  std::string Name;
  TRect Bounds;         // client coordinates
  bool Enabled = true;  // takes input now (a push button's action does something)
};

// What the window system tells a window's owner. Coordinates are client coordinates.
class INativeWindowClient {
 public:
  virtual ~INativeWindowClient() = default;
  // The pixels to show: a 32-bit bitmap of client size. Hold its canvas lock while reading.
  virtual TBitmap& BackBuffer() = 0;
  virtual void NativeMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) = 0;
  virtual void NativeMouseMove(TShiftState shift, int32_t x, int32_t y) = 0;
  virtual void NativeMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) = 0;
  virtual void NativeKeyDown(uint16_t key, TShiftState shift) = 0;
  // The user asked to close the window (close box, system menu, Alt+F4). The window stays
  // open; the owner decides.
  virtual void NativeCloseRequest() = 0;
  virtual void NativeActivate(bool active) = 0;
  // The window's window-less controls that assistive technologies see, in z order.
  virtual std::vector<TAccessibleElement> AccessibleElements() = 0;
  // An assistive technology asks for the default action of element `index` (of the list
  // AccessibleElements gives now). It runs on the user-interface thread once the call has
  // returned, so the caller never waits for what the action starts.
  virtual void AccessibleDefaultAction(size_t index) = 0;
};

struct TWindowParams {
  std::string Caption;
  TSize ClientSize;
  TFormBorderStyle BorderStyle = bsSizeable;
};

class INativeWindow {
 public:
  virtual ~INativeWindow() = default;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetClientSize(TSize size) = 0;
  // Shows the window; with `centre`, the whole window with its frame is centred on the screen
  // ((screen - window) / 2, remainders dropped) once the frame is known.
  virtual void Show(bool centre) = 0;
  virtual void Hide() = 0;
  virtual bool Visible() const = 0;
  // Asks for a rectangle of the back buffer to reach the screen. Any thread may call this; the
  // window reads the buffer later on the user-interface thread, under the buffer's canvas lock.
  virtual void Present(const TRect& rect) = 0;
  // The pointer position in client coordinates.
  virtual TPoint CursorPos() const = 0;
  virtual void SetMouseCapture(bool capture) = 0;
  // The window's outer rectangle (frame included) in screen coordinates, when known.
  virtual TRect FrameRect() const = 0;
  // A disabled window takes no input: no mouse, no keys, no close request reaches its client
  // (the window system's own close box, system menu and Alt+F4 included); it still paints.
  virtual void SetEnabled(bool enabled) = 0;
};

// A message box's buttons, icon and modality, combined with |. The values are Windows' own
// message box flags, which the Win32 backend passes on.
enum TMessageBoxFlag : uint32_t {
  mbfOk = 0x0,
  mbfOkCancel = 0x1,
  mbfIconStop = 0x10,
  mbfIconQuestion = 0x20,
  mbfIconWarning = 0x30,
  mbfIconInformation = 0x40,
  mbfTaskModal = 0x2000,
};
inline constexpr uint32_t kMessageBoxButtonsMask = 0xF;  // mbfOk or mbfOkCancel
inline constexpr uint32_t kMessageBoxIconMask = 0xF0;    // one of the mbfIcon... values
// A message box's answers (Windows' numbers for them).
inline constexpr int kMessageBoxOk = 1;
inline constexpr int kMessageBoxCancel = 2;

struct TScreenMetrics {
  int32_t Width = 1024;
  int32_t Height = 768;
  int32_t PixelsPerInch = 96;
};

using TTimerId = uint32_t;

class IBackend {
 public:
  virtual ~IBackend() = default;
  virtual std::unique_ptr<INativeWindow> CreateNativeWindow(INativeWindowClient& client,
                                                            const TWindowParams& params) = 0;
  // Runs the window system's loop until Quit is called.
  virtual void RunLoop() = 0;
  virtual void Quit() = 0;
  // Handles the window system's pending events once, without waiting.
  virtual void ProcessEvents() = 0;
  // Modal message box; returns kMessageBoxOk or kMessageBoxCancel.
  virtual int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) = 0;
  virtual TScreenMetrics Screen() const = 0;
  // Repeating timer on the user-interface thread.
  virtual TTimerId StartTimer(uint32_t intervalMs, std::function<void()> tick) = 0;
  virtual void StopTimer(TTimerId id) = 0;
  // Waits until `process` has ended while the loop keeps running nested: windows repaint,
  // timers tick and posted tasks run. Returns what WaitForProcess (platform/os/process.h)
  // returns. A Quit meanwhile takes effect once the outer loop runs again.
  virtual bool WaitForProcess(const TProcessHandle& process) = 0;
  // Shows the wait cursor over every window of the program, or the windows' own cursors again.
  virtual void SetWaitCursor(bool wait) = 0;
};

// The window system this build was made for: Qt on Linux, Win32 on Windows. Defined by the
// backend library the build links (the CMake target platform_backend, the one place where the
// choice is made). Makes the calling thread the user-interface thread; create it before anything
// else that uses the toolkit, and only one at a time. The program's command line is not handed
// to the window system.
std::unique_ptr<IBackend> CreatePlatformBackend();
