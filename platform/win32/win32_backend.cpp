#include "platform/win32/win32_backend.h"

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/error.h"
#include "platform/core/types.h"
#include "platform/os/process.h"
#include "platform/win32/program_resources.h"
#include "platform/win32/win32_accessible.h"

#include "platform/os/win32/windows_api.h"

namespace {

// The toolkit numbers system colours and message box flags and answers as Windows does, so they
// reach the system unchanged.
static_assert(static_cast<int>(TSystemColor::Window) == COLOR_WINDOW &&
              static_cast<int>(TSystemColor::WindowText) == COLOR_WINDOWTEXT &&
              static_cast<int>(TSystemColor::ButtonFace) == COLOR_BTNFACE &&
              static_cast<int>(TSystemColor::ButtonShadow) == COLOR_BTNSHADOW &&
              static_cast<int>(TSystemColor::GrayText) == COLOR_GRAYTEXT &&
              static_cast<int>(TSystemColor::ButtonText) == COLOR_BTNTEXT &&
              static_cast<int>(TSystemColor::ButtonHighlight) == COLOR_BTNHIGHLIGHT &&
              static_cast<int>(TSystemColor::DarkShadow3D) == COLOR_3DDKSHADOW &&
              static_cast<int>(TSystemColor::Light3D) == COLOR_3DLIGHT);
static_assert(mbfOk == MB_OK && mbfOkCancel == MB_OKCANCEL && mbfIconStop == MB_ICONSTOP &&
              mbfIconQuestion == MB_ICONQUESTION && mbfIconWarning == MB_ICONWARNING &&
              mbfIconInformation == MB_ICONINFORMATION && mbfTaskModal == MB_TASKMODAL &&
              kMessageBoxButtonsMask == MB_TYPEMASK && kMessageBoxIconMask == MB_ICONMASK);
static_assert(kMessageBoxOk == IDOK && kMessageBoxCancel == IDCANCEL);

constexpr wchar_t kFormClass[] = L"BonusOfferForm";
constexpr wchar_t kMessageClass[] = L"BonusOfferMessages";
// Posted to the backend's message window when the user-interface thread has tasks to run.
constexpr UINT kWakeUpMessage = WM_APP + 1;
// True while the program waits (SetWaitCursor): its windows show the wait cursor.
std::atomic<bool> waitCursorShown = false;

HCURSOR WaitCursor() {
  return LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT));
}

// SetProcessDpiAwarenessContext's "system aware": the system's density, one for all monitors.
const HANDLE kSystemDensityAware = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

HINSTANCE Instance() {
  return GetModuleHandleW(nullptr);
}

// The program's icon at the system's size for `metricX` (SM_CXICON, SM_CXSMICON), or Windows'
// plain program icon for a program without one (the tests).
HICON ProgramIcon(int metricX, int metricY) {
  const auto icon = static_cast<HICON>(LoadImageW(Instance(), MAKEINTRESOURCEW(BONUS_PROGRAM_ICON),
                                                  IMAGE_ICON, GetSystemMetrics(metricX),
                                                  GetSystemMetrics(metricY), LR_SHARED));
  return icon != nullptr ? icon : LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
}

// Declared before any window exists, so that Windows draws our pixels 1:1 instead of stretching
// a 96-dpi picture of the window; the toolkit does its own scaling for the density we report.
// The programs' manifest declares it already (per monitor where Windows offers it, else the
// system's density), and then these calls change nothing; programs without one (the tests) get
// the system's density here.
void DeclareDensityAware() {
  using TSetContext = BOOL(WINAPI*)(HANDLE);
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  // Windows 10 1703 and later; Vista's call otherwise.
  const auto setContext = reinterpret_cast<TSetContext>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
  if (setContext != nullptr && setContext(kSystemDensityAware)) return;
  SetProcessDPIAware();
}

// The desktop's colours for the toolkit's system colours (clBtnFace and the others).
void ReadSystemColors() {
  for (int index = 0; index < kSystemColorCount; ++index)
    SetSystemColor(static_cast<TSystemColor>(index), static_cast<TColor>(GetSysColor(index)));
}

struct TWindowStyle {
  DWORD Style;
  DWORD ExStyle;
};

TWindowStyle StyleOf(TFormBorderStyle border) {
  switch (border) {
    case bsNone:
      return {WS_POPUP, 0};
    case bsSingle:
      return {WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0};
    case bsDialog:
      return {WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, WS_EX_DLGMODALFRAME};
    case bsToolWindow:
      // A tool window: small caption with the close box only, fixed size.
      return {WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW};
    case bsSizeToolWin:
      return {WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, WS_EX_TOOLWINDOW};
    case bsSizeable:
      break;
  }
  return {WS_OVERLAPPEDWINDOW, 0};
}

TShiftState ShiftOf(WPARAM keys) {
  TShiftState shift = 0;
  if (keys & MK_SHIFT) shift |= ssShift;
  if (keys & MK_CONTROL) shift |= ssCtrl;
  if (keys & MK_LBUTTON) shift |= ssLeft;
  if (keys & MK_RBUTTON) shift |= ssRight;
  if (keys & MK_MBUTTON) shift |= ssMiddle;
  if (GetKeyState(VK_MENU) < 0) shift |= ssAlt;
  return shift;
}

TShiftState KeyboardShift() {
  TShiftState shift = 0;
  if (GetKeyState(VK_SHIFT) < 0) shift |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) shift |= ssCtrl;
  if (GetKeyState(VK_MENU) < 0) shift |= ssAlt;
  return shift;
}

// Client coordinates of a mouse message; signed, since a captured pointer can be left of or
// above the window.
TPoint PointOf(LPARAM lParam) {
  return {static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
}

// The show command of the program's first window: normal, unless whoever started the program
// asked for it maximised or minimised without activation.
int FirstShowCommand() {
  static std::atomic<bool> shown = false;
  if (shown.exchange(true)) return SW_SHOWNORMAL;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  if ((startup.dwFlags & STARTF_USESHOWWINDOW) &&
      (startup.wShowWindow == SW_SHOWMAXIMIZED || startup.wShowWindow == SW_SHOWMINNOACTIVE))
    return startup.wShowWindow;
  return SW_SHOWNORMAL;
}

// Copies a 32-bit surface to a device context; the context's clip limits what is drawn.
void PresentSurface(HDC dc, const TSurface& surface) {
  if (surface.Width <= 0 || surface.Height <= 0) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(surface.Stride);
  info.bmiHeader.biHeight = -surface.Height;  // top row first, as our surfaces are
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;  // 0xAARRGGBB is a DIB's blue, green, red, reserved
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(surface.Width), static_cast<DWORD>(surface.Height),
                    0, 0, 0, static_cast<UINT>(surface.Height), surface.Pixels, &info,
                    DIB_RGB_COLORS);
}

class TWin32Window : public INativeWindow {
 public:
  TWin32Window(INativeWindowClient& client, const TWindowParams& params)
      : client_(client), style_(StyleOf(params.BorderStyle)) {
    const SIZE outer = OuterSize(params.ClientSize);
    // Created hidden; Show places and shows it.
    window_ = CreateWindowExW(style_.ExStyle, kFormClass, Wide(params.Caption).c_str(),
                              style_.Style, CW_USEDEFAULT, CW_USEDEFAULT, outer.cx, outer.cy,
                              nullptr, nullptr, Instance(), this);
  }
  ~TWin32Window() override {
    // Accessible objects that an assistive technology still holds no longer reach the client.
    accessible_->Client = nullptr;
    if (window_ == nullptr) return;
    // Messages of the destruction itself no longer reach the (departing) client.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  TWin32Window(const TWin32Window&) = delete;
  TWin32Window& operator=(const TWin32Window&) = delete;

  bool Created() const { return window_ != nullptr; }

  void SetCaption(const std::string& caption) override {
    SetWindowTextW(window_, Wide(caption).c_str());
  }
  void SetClientSize(TSize size) override {
    const SIZE outer = OuterSize(size);
    SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void Show(bool centre) override {
    if (centre) {
      // poScreenCenter: the whole window with its frame, remainders dropped.
      RECT frame;
      GetWindowRect(window_, &frame);
      const int width = frame.right - frame.left;
      const int height = frame.bottom - frame.top;
      SetWindowPos(window_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                   (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(window_, FirstShowCommand());
  }
  void Hide() override { ShowWindow(window_, SW_HIDE); }
  bool Visible() const override { return IsWindowVisible(window_) != FALSE; }
  void Present(const TRect& rect) override {
    // Any thread: the window's own thread paints the rectangle when it next takes WM_PAINT.
    const RECT r{rect.Left, rect.Top, rect.Right, rect.Bottom};
    InvalidateRect(window_, &r, FALSE);
  }
  TPoint CursorPos() const override {
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(window_, &p);
    return {p.x, p.y};
  }
  void SetMouseCapture(bool capture) override {
    if (capture) {
      SetCapture(window_);
    } else if (GetCapture() == window_) {
      ReleaseCapture();
    }
  }
  TRect FrameRect() const override {
    RECT r{};
    GetWindowRect(window_, &r);
    return {r.left, r.top, r.right, r.bottom};
  }
  // The system sends a disabled window no input; its caption, close box and system menu do
  // nothing, and it cannot be moved.
  void SetEnabled(bool enabled) override { EnableWindow(window_, enabled ? TRUE : FALSE); }

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<TWin32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return self->Handle(window, message, wParam, lParam);
  }

 private:
  SIZE OuterSize(TSize client) const {
    RECT r{0, 0, client.Width, client.Height};
    AdjustWindowRectEx(&r, style_.Style, FALSE, style_.ExStyle);
    return {r.right - r.left, r.bottom - r.top};
  }

  void PaintTo(HDC dc) {
    TBitmap& buffer = client_.BackBuffer();
    TCanvasLock lock(buffer.Canvas());
    const TSurface surface = buffer.Surface();
    PresentSurface(dc, surface);
    // Windows may give the window more client area than asked for (a captioned window has a
    // minimum width): what the buffer does not cover shows the window colour.
    RECT client;
    GetClientRect(window_, &client);
    const HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    if (client.right > surface.Width) {
      const RECT right{surface.Width, 0, client.right, client.bottom};
      FillRect(dc, &right, face);
    }
    if (client.bottom > surface.Height) {
      const RECT below{0, surface.Height, surface.Width, client.bottom};
      FillRect(dc, &below, face);
    }
  }

  LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(window, &paint);
        PaintTo(dc);
        EndPaint(window, &paint);
        return 0;
      }
      case WM_PRINTCLIENT:  // PrintWindow and the like ask for the client area in their DC
        PaintTo(reinterpret_cast<HDC>(wParam));
        return 0;
      case WM_ERASEBKGND:
        return 1;  // the back buffer covers the client area: no flicker through an erase
      case WM_MOUSEMOVE: {
        const TPoint p = PointOf(lParam);
        client_.NativeMouseMove(ShiftOf(wParam), p.X, p.Y);
        return 0;
      }
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONDBLCLK:
      case WM_MBUTTONDOWN:
      case WM_MBUTTONDBLCLK: {
        const TPoint p = PointOf(lParam);
        TShiftState shift = ShiftOf(wParam);
        if (message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK ||
            message == WM_MBUTTONDBLCLK)
          shift |= ssDouble;  // the second press of a double click
        client_.NativeMouseDown(ButtonOf(message), shift, p.X, p.Y);
        return 0;
      }
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
      case WM_MBUTTONUP: {
        const TPoint p = PointOf(lParam);
        client_.NativeMouseUp(ButtonOf(message), ShiftOf(wParam), p.X, p.Y);
        return 0;
      }
      case WM_KEYDOWN:
        client_.NativeKeyDown(static_cast<uint16_t>(wParam), KeyboardShift());
        return 0;
      case WM_SYSKEYDOWN:
        client_.NativeKeyDown(static_cast<uint16_t>(wParam), KeyboardShift());
        break;  // the system's own handling turns Alt+F4 into a close request
      case WM_CLOSE:
        // Close box, system menu or Alt+F4: the toolkit decides, and the window stays until then.
        client_.NativeCloseRequest();
        return 0;
      case WM_ACTIVATE:
        client_.NativeActivate(LOWORD(wParam) != WA_INACTIVE);
        break;
      case WM_GETOBJECT:
        if (const LRESULT answer = AnswerGetObject(window, wParam, lParam, accessible_))
          return answer;
        break;
      case WM_SETCURSOR:
        // Also sent to a disabled window, over its frame as over its client area.
        if (waitCursorShown) {
          SetCursor(WaitCursor());
          return TRUE;
        }
        break;
      default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  static TMouseButton ButtonOf(UINT message) {
    switch (message) {
      case WM_RBUTTONDOWN:
      case WM_RBUTTONDBLCLK:
      case WM_RBUTTONUP:
        return TMouseButton::mbRight;
      case WM_MBUTTONDOWN:
      case WM_MBUTTONDBLCLK:
      case WM_MBUTTONUP:
        return TMouseButton::mbMiddle;
      default:
        return TMouseButton::mbLeft;
    }
  }

  INativeWindowClient& client_;
  const TWindowStyle style_;
  HWND window_ = nullptr;
  const std::shared_ptr<TAccessibleLink> accessible_ =
      std::make_shared<TAccessibleLink>(TAccessibleLink{&client_});
};

// A GDI object deleted with its owner.
template <typename THandleType>
class TGdiObject {
 public:
  explicit TGdiObject(THandleType handle) : handle_(handle) {}
  ~TGdiObject() {
    if (handle_ != nullptr) DeleteObject(handle_);
  }
  TGdiObject(const TGdiObject&) = delete;
  TGdiObject& operator=(const TGdiObject&) = delete;
  THandleType Get() const { return handle_; }

 private:
  THandleType handle_;
};

// Selects a GDI object into a device context for the life of the selection.
class TSelection {
 public:
  TSelection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  ~TSelection() { SelectObject(dc_, previous_); }
  TSelection(const TSelection&) = delete;
  TSelection& operator=(const TSelection&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

}  // namespace

struct TWin32Backend::TState {
  HWND messageWindow = nullptr;
  std::shared_ptr<std::atomic<bool>> wakeUpPending = std::make_shared<std::atomic<bool>>(false);
  bool quitRequested = false;
  std::map<UINT_PTR, std::shared_ptr<std::function<void()>>> timers;
  UINT_PTR nextTimer = 1;

  // Text: one memory device context (GDI contexts serve one thread at a time) and the fonts made
  // so far, by face, height and style.
  std::mutex textMutex;
  HDC textDC = nullptr;
  std::map<std::tuple<std::string, int, uint8_t>, std::unique_ptr<TGdiObject<HFONT>>> fonts;

  HFONT FontFor(const TFont& font) {
    const std::string& name = font.Name.empty() ? std::string("MS Sans Serif") : font.Name;
    auto& made = fonts[{name, font.Height, font.Style}];
    if (!made) {
      // Height as GDI takes it: negative for the character height, positive for the cell.
      made = std::make_unique<TGdiObject<HFONT>>(CreateFontW(
          font.Height, 0, 0, 0, (font.Style & fsBold) ? FW_BOLD : FW_NORMAL,
          (font.Style & fsItalic) != 0, (font.Style & fsUnderline) != 0,
          (font.Style & fsStrikeOut) != 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
          DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Wide(name).c_str()));
    }
    return made->Get();
  }

  // Under textMutex.
  TSize MeasureLocked(HFONT font, const std::wstring& text) {
    const TSelection selected(textDC, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(textDC, &metrics);
    SIZE extent{};
    GetTextExtentPoint32W(textDC, text.c_str(), static_cast<int>(text.size()), &extent);
    return {extent.cx, metrics.tmHeight};
  }

  void Tick(UINT_PTR id) {
    const auto it = timers.find(id);
    if (it == timers.end()) return;
    // Held here: the tick may stop (erase) its own timer.
    const std::shared_ptr<std::function<void()>> tick = it->second;
    (*tick)();
  }

  static LRESULT CALLBACK MessageWindowProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    auto* state = reinterpret_cast<TState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (state != nullptr) {
      if (message == kWakeUpMessage) {
        // Cleared first: a task queued while these run posts a new wake-up.
        state->wakeUpPending->store(false);
        RunPendingUITasks();
        return 0;
      }
      if (message == WM_TIMER) {
        state->Tick(wParam);
        return 0;
      }
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }
};

TWin32Backend::TWin32Backend() : state_(std::make_unique<TState>()) {
  DeclareDensityAware();
  ReadSystemColors();

  WNDCLASSEXW formClass{};
  formClass.cbSize = sizeof formClass;
  formClass.style = CS_DBLCLKS;  // a double click arrives as a second press (ssDouble)
  formClass.lpfnWndProc = &TWin32Window::WindowProc;
  formClass.hInstance = Instance();
  formClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // Shown in the caption of windows whose style has an icon there (not the tool window's).
  formClass.hIcon = ProgramIcon(SM_CXICON, SM_CYICON);
  formClass.hIconSm = ProgramIcon(SM_CXSMICON, SM_CYSMICON);
  formClass.lpszClassName = kFormClass;
  RegisterClassExW(&formClass);  // fails harmlessly when an earlier backend registered it

  WNDCLASSEXW messageClass{};
  messageClass.cbSize = sizeof messageClass;
  messageClass.lpfnWndProc = &TState::MessageWindowProc;
  messageClass.hInstance = Instance();
  messageClass.lpszClassName = kMessageClass;
  RegisterClassExW(&messageClass);
  state_->messageWindow = CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                          nullptr, Instance(), nullptr);
  SetWindowLongPtrW(state_->messageWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state_.get()));
  state_->textDC = CreateCompatibleDC(nullptr);

  SetUIThread();
  SetUIThreadWakeUp([window = state_->messageWindow, pending = state_->wakeUpPending] {
    if (!pending->exchange(true)) PostMessageW(window, kWakeUpMessage, 0, 0);
  });
  SetTextRenderer(this);
}

TWin32Backend::~TWin32Backend() {
  SetTextRenderer(nullptr);
  SetUIThreadWakeUp(nullptr);
  for (const auto& [id, tick] : state_->timers) KillTimer(state_->messageWindow, id);
  state_->timers.clear();
  SetWindowLongPtrW(state_->messageWindow, GWLP_USERDATA, 0);
  DestroyWindow(state_->messageWindow);
  state_->fonts.clear();
  DeleteDC(state_->textDC);
}

std::unique_ptr<INativeWindow> TWin32Backend::CreateNativeWindow(INativeWindowClient& client,
                                                                 const TWindowParams& params) {
  auto window = std::make_unique<TWin32Window>(client, params);
  if (!window->Created())
    throw EOSError(FormatMessage("Cannot create a window (system error %lu)",
                                 static_cast<unsigned long>(GetLastError())));
  return window;
}

void TWin32Backend::RunLoop() {
  state_->quitRequested = false;
  // Tasks posted before the loop started run first; one of them may already quit.
  RunPendingUITasks();
  MSG message;
  while (!state_->quitRequested && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void TWin32Backend::Quit() {
  state_->quitRequested = true;
  // Wakes a loop waiting in GetMessage.
  PostMessageW(state_->messageWindow, WM_NULL, 0, 0);
}

void TWin32Backend::ProcessEvents() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));  // for whoever loops outside us
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

int TWin32Backend::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  // Our flags are the system's own (static_asserts above).
  const int answer = MessageBoxW(nullptr, Wide(text).c_str(), Wide(caption).c_str(), flags);
  return answer == IDCANCEL ? kMessageBoxCancel : kMessageBoxOk;
}

TScreenMetrics TWin32Backend::Screen() const {
  const HDC screen = GetDC(nullptr);
  const int density = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), density > 0 ? density : 96};
}

TTimerId TWin32Backend::StartTimer(uint32_t intervalMs, std::function<void()> tick) {
  const UINT_PTR id = state_->nextTimer++;
  state_->timers[id] = std::make_shared<std::function<void()>>(std::move(tick));
  SetTimer(state_->messageWindow, id, intervalMs, nullptr);
  return static_cast<TTimerId>(id);
}

void TWin32Backend::StopTimer(TTimerId id) {
  KillTimer(state_->messageWindow, id);
  state_->timers.erase(id);
}

bool TWin32Backend::WaitForProcess(const TProcessHandle& process) {
  if (!process.IsOpen()) return false;
  const HANDLE handle = reinterpret_cast<HANDLE>(process.Native());
  // Messages are handled as they come, so the windows repaint and the system never finds the
  // program unresponsive; the process's end is seen at once.
  for (;;) {
    switch (MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT)) {
      case WAIT_OBJECT_0:
        return true;
      case WAIT_OBJECT_0 + 1:
        ProcessEvents();
        break;
      default:
        return false;
    }
  }
}

void TWin32Backend::SetWaitCursor(bool wait) {
  waitCursorShown = wait;
  // Shown at once where the pointer is over one of our windows; elsewhere on its next move.
  SetCursor(wait ? WaitCursor() : LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
}

TSize TWin32Backend::Measure(const TFont& font, std::string_view text) {
  std::lock_guard lock(state_->textMutex);
  return state_->MeasureLocked(state_->FontFor(font), Wide(text));
}

void TWin32Backend::Draw(TDeviceContext& dc, int32_t x, int32_t y, const TFont& font, TColor color,
                         std::string_view text) {
  if (text.empty()) return;
  std::lock_guard lock(state_->textMutex);
  const HFONT gdiFont = state_->FontFor(font);
  const std::wstring wide = Wide(text);
  const TSize extent = state_->MeasureLocked(gdiFont, wide);
  // Slanted glyphs reach past the advance: leave them room.
  const int32_t overhang = (font.Style & fsItalic) ? extent.Height / 2 : 0;
  const TPoint origin = dc.Origin();
  const TSurface& surface = dc.Surface();
  const TRect textRect =
      TRect::FromSize(origin.X + x, origin.Y + y, extent.Width + overhang, extent.Height);
  const TRect area = textRect.Intersect(dc.Clip()).Intersect(surface.Bounds());
  if (area.IsEmpty()) return;

  // GDI draws the text on a copy of the pixels below it (so that smoothed edges blend with them),
  // and the copy goes back.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = area.Width();
  info.bmiHeader.biHeight = -area.Height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const TGdiObject<HBITMAP> section(
      CreateDIBSection(state_->textDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (section.Get() == nullptr) return;
  auto* pixels = static_cast<TPixel*>(bits);
  const size_t rowBytes = static_cast<size_t>(area.Width()) * sizeof(TPixel);
  for (int32_t row = 0; row < area.Height(); ++row)
    std::memcpy(pixels + row * area.Width(), surface.Row(area.Top + row) + area.Left, rowBytes);
  {
    const TSelection bitmap(state_->textDC, section.Get());
    const TSelection selectedFont(state_->textDC, gdiFont);
    SetBkMode(state_->textDC, TRANSPARENT);
    SetTextColor(state_->textDC, ColorToRGB(color));  // 0x00BBGGRR, a COLORREF
    TextOutW(state_->textDC, textRect.Left - area.Left, textRect.Top - area.Top, wide.c_str(),
             static_cast<int>(wide.size()));
    GdiFlush();
  }
  for (int32_t row = 0; row < area.Height(); ++row) {
    TPixel* target = surface.Row(area.Top + row) + area.Left;
    const TPixel* drawn = pixels + row * area.Width();
    // GDI leaves the byte above blue, green and red zero where it drew; our pixels are opaque.
    for (int32_t column = 0; column < area.Width(); ++column)
      target[column] = drawn[column] | 0xFF000000u;
  }
}

std::unique_ptr<IBackend> CreatePlatformBackend() {
  return std::make_unique<TWin32Backend>();
}
