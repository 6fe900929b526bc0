// The Win32 backend, headless (Wine's null display driver, or any Windows desktop): a fixed-size
// tool window with the client size asked for, centred by its outer size, showing the form's back
// buffer pixel for pixel; input, capture, activation and closing through the window's messages;
// timers and wake-ups on the message loop; GDI text; the message box.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/error.h"
#include "platform/ui/bevel.h"
#include "platform/ui/flatbutton.h"
#include "platform/ui/forms.h"
#include "platform/win32/win32_backend.h"

#include "platform/os/win32/windows_api.h"

namespace {

constexpr const char* kCaption = "SPECIAL EXTRA BONUS! Our Way of Saying Thank You.";
constexpr TRect kAccept{176, 264, 273, 289};

LPARAM ClientPoint(int x, int y) {
  return MAKELPARAM(x, y);
}

// The top-level window of the given thread with the given title (or class and title). Searched
// by thread: test programs running side by side share one desktop.
HWND ThreadWindow(DWORD thread, const char* title, const char* className = nullptr) {
  struct TSearch {
    const char* title;
    const char* className;
    HWND found = nullptr;
  } search{title, className};
  EnumThreadWindows(
      thread,
      [](HWND window, LPARAM data) {
        auto& s = *reinterpret_cast<TSearch*>(data);
        char text[256] = {}, name[64] = {};
        GetWindowTextA(window, text, sizeof text);
        GetClassNameA(window, name, sizeof name);
        if (std::string(text) == s.title &&
            (s.className == nullptr || s.className == std::string(name))) {
          s.found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

class Win32BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set up first, then adopted (which makes its window), as a window definition is read.
    form_ = new TForm(&app_);
    form_->SetBorderStyle(bsToolWindow);
    form_->SetPosition(poScreenCenter);
    form_->SetCaption(kCaption);
    form_->SetBounds(0, 0, 397, 295);
    form_->SetColor(clBtnFace);
    auto* bevel = new TBevel(form_);
    bevel->SetParent(form_);
    bevel->SetBounds(-1, 253, 402, 3);
    button_ = new TFlatButton(form_);
    button_->SetParent(form_);
    button_->SetBounds(kAccept.Left, kAccept.Top, kAccept.Width(), kAccept.Height());
    button_->SetColor(clRed);
    button_->SetColorBorder(clMaroon);
    button_->SetCaption("I ACCEPT");
    button_->OnClick = [this](TObject*) { ++clicks_; };
    app_.AdoptForm(form_);
  }

  // Shows the form and lets it paint; returns its window.
  HWND ShowForm() {
    form_->Show();
    Pump();
    const HWND window = ThreadWindow(GetCurrentThreadId(), kCaption);
    EXPECT_NE(window, nullptr);
    return window;
  }
  void Pump() {
    for (int i = 0; i < 3; ++i) {
      app_.ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The client area as the window paints it into a device context of its own.
  std::vector<TPixel> PaintedClient(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = client.right;
    info.bmiHeader.biHeight = -client.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HDC dc = CreateCompatibleDC(nullptr);
    const HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ previous = SelectObject(dc, section);
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    GdiFlush();
    const auto* pixels = static_cast<const TPixel*>(bits);
    std::vector<TPixel> result(pixels, pixels + client.right * client.bottom);
    SelectObject(dc, previous);
    DeleteObject(section);
    DeleteDC(dc);
    for (TPixel& p : result) p |= 0xFF000000u;  // GDI leaves the top byte to the caller
    return result;
  }

  TWin32Backend backend_;
  TApplication app_{backend_};
  TForm* form_ = nullptr;
  TFlatButton* button_ = nullptr;
  int clicks_ = 0;
};

TEST_F(Win32BackendTest, ToolWindowHasTheClientSizeAndIsCentredByItsOuterSize) {
  const HWND window = ShowForm();
  ASSERT_NE(window, nullptr);
  RECT client, outer;
  GetClientRect(window, &client);
  GetWindowRect(window, &outer);
  EXPECT_EQ(client.right, 397);
  EXPECT_EQ(client.bottom, 295);
  const int width = outer.right - outer.left, height = outer.bottom - outer.top;
  EXPECT_GT(width, 397);
  EXPECT_GT(height, 295);
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
  EXPECT_EQ(form_->NativeWindow()->FrameRect(),
            (TRect{outer.left, outer.top, outer.right, outer.bottom}));

  // Small caption with the close box only; no sizing frame, no minimise or maximise box.
  const LONG style = GetWindowLongA(window, GWL_STYLE);
  const LONG exStyle = GetWindowLongA(window, GWL_EXSTYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
  EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
  char title[128] = {};
  GetWindowTextA(window, title, sizeof title);
  EXPECT_STREQ(title, kCaption);
}

TEST_F(Win32BackendTest, WindowShowsTheBackBufferPixelForPixel) {
  const HWND window = ShowForm();
  ASSERT_NE(window, nullptr);
  const std::vector<TPixel> painted = PaintedClient(window);
  TBitmap& buffer = form_->BackBuffer();
  ASSERT_EQ(painted.size(), 397u * 295u);
  int differing = 0;
  for (int32_t y = 0; y < 295; ++y)
    for (int32_t x = 0; x < 397; ++x) differing += painted[y * 397 + x] != buffer.PixelAt(x, y);
  EXPECT_EQ(differing, 0);
  auto at = [&](int32_t x, int32_t y) { return PixelToColor(painted[y * 397 + x]); };
  EXPECT_EQ(at(10, 10), ColorToRGB(clBtnFace));
  EXPECT_EQ(at(10, 253), ColorToRGB(clBtnShadow));
  EXPECT_EQ(at(10, 255), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(at(kAccept.Left, kAccept.Top), clMaroon);
  EXPECT_EQ(at(kAccept.Left + 4, kAccept.Top + 4), clRed);
  // The caption was drawn by GDI into the face, and nowhere outside the button.
  int text = 0;
  for (int32_t y = kAccept.Top + 1; y < kAccept.Bottom - 1; ++y)
    for (int32_t x = kAccept.Left + 1; x < kAccept.Right - 1; ++x) text += at(x, y) != clRed;
  EXPECT_GT(text, 20);
  for (int32_t x = kAccept.Left - 3; x < kAccept.Left; ++x)
    EXPECT_EQ(at(x, kAccept.Top + 12), ColorToRGB(clBtnFace)) << x;
}

TEST_F(Win32BackendTest, FontsAndColoursComeFromTheSystem) {
  EXPECT_EQ(backend_.Screen().PixelsPerInch, GetDeviceCaps(GetDC(nullptr), LOGPIXELSY));
  EXPECT_EQ(backend_.Screen().Width, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(ColorToRGB(clBtnFace), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(ColorToRGB(clBtnShadow), GetSysColor(COLOR_BTNSHADOW));
  TFont font;  // "MS Sans Serif", Height -11: 8 points at 96 dpi, 13 pixels high
  if (backend_.Screen().PixelsPerInch == 96) {
    EXPECT_EQ(backend_.Measure(font, "I ACCEPT").Height, 13);
  }
  EXPECT_GT(backend_.Measure(font, "I ACCEPT").Width, backend_.Measure(font, "I").Width);
  font.Height = -22;
  EXPECT_GT(backend_.Measure(font, "I ACCEPT").Height, 13);
}

TEST_F(Win32BackendTest, TextIsClippedAndLeavesOpaquePixels) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(TPixelFormat::pf32bit);
  bitmap.SetSize(60, 20);
  TCanvas& canvas = bitmap.Canvas();
  canvas.Brush.Color = clWhite;
  canvas.FillRect({0, 0, 60, 20});
  canvas.Font.Color = clBlack;
  {
    TCanvasStateSaver saver(canvas);
    canvas.Handle()->IntersectClip({0, 0, 30, 20});
    canvas.TextOut(2, 2, "WWWWWWWWWW");
  }
  int dark = 0;
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 60; ++x) {
      const TPixel p = bitmap.PixelAt(x, y);
      EXPECT_EQ(p >> 24, 0xFFu) << x << "," << y;
      if (x >= 30) {
        EXPECT_EQ(p, 0xFFFFFFFFu) << "outside the clip at " << x << "," << y;
      }
      dark += PixelToColor(p) == clBlack;
    }
  EXPECT_GT(dark, 20);
}

TEST_F(Win32BackendTest, ClicksReachTheButtonWhichCapturesTheMouseMeanwhile) {
  const HWND window = ShowForm();
  ASSERT_NE(window, nullptr);
  const LPARAM inside = ClientPoint(200, 276), outside = ClientPoint(100, 276);
  struct {
    const char* what;
    std::vector<std::pair<UINT, LPARAM>> messages;
    int clicks;
  } cases[] = {
      {"a click", {{WM_LBUTTONDOWN, inside}, {WM_LBUTTONUP, inside}}, 1},
      {"released outside", {{WM_LBUTTONDOWN, inside}, {WM_LBUTTONUP, outside}}, 0},
      {"a double click",
       {{WM_LBUTTONDOWN, inside},
        {WM_LBUTTONUP, inside},
        {WM_LBUTTONDBLCLK, inside},
        {WM_LBUTTONUP, inside}},
       2},
      {"the right button", {{WM_RBUTTONDOWN, inside}, {WM_RBUTTONUP, inside}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clicks_ = 0;
    for (const auto& [message, point] : c.messages) {
      const WPARAM keys = message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK ? MK_LBUTTON
                          : message == WM_RBUTTONDOWN                              ? MK_RBUTTON
                                                                                   : 0;
      SendMessageW(window, message, keys, point);
      if (message == WM_LBUTTONDOWN) {
        EXPECT_EQ(GetCapture(), window);
      }
    }
    Pump();
    EXPECT_EQ(clicks_, c.clicks);
    EXPECT_NE(GetCapture(), window);
  }
}

TEST_F(Win32BackendTest, ActivationDecidesWhetherTheApplicationIsActive) {
  const HWND window = ShowForm();
  ASSERT_NE(window, nullptr);
  SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_TRUE(app_.Active());
  SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_FALSE(app_.Active());
}

// The close box, the system menu and Alt+F4 all arrive as a close request; the main form's close
// ends the loop, and the window stays until then. Each case has a program of its own.
TEST(Win32BackendLoop, CloseRequestsEndTheLoop) {
  const struct {
    const char* what;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  } cases[] = {
      {"WM_CLOSE", WM_CLOSE, 0, 0},
      {"the system menu's Close", WM_SYSCOMMAND, SC_CLOSE, 0},
      {"Alt+F4", WM_SYSKEYDOWN, VK_F4, static_cast<LPARAM>(KF_ALTDOWN) << 16 | 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TWin32Backend backend;
    TApplication app(backend);
    auto* form = new TForm(&app);
    form->SetBorderStyle(bsToolWindow);
    form->SetCaption("closing");
    app.AdoptForm(form);
    form->Show();
    const HWND window = ThreadWindow(GetCurrentThreadId(), "closing");
    ASSERT_NE(window, nullptr);
    PostMessageW(window, c.message, c.wParam, c.lParam);
    app.Run();
    EXPECT_TRUE(app.Terminated());
    EXPECT_TRUE(IsWindow(window));
  }
}

TEST_F(Win32BackendTest, TimersTickOnTheLoopAndMayStopThemselves) {
  int ticks = 0;
  TTimerId id = 0;
  id = backend_.StartTimer(5, [&] {
    if (++ticks == 3) {
      backend_.StopTimer(id);
      PostToUIThread([&] { backend_.Quit(); });
    }
  });
  backend_.RunLoop();
  EXPECT_EQ(ticks, 3);
}

TEST_F(Win32BackendTest, TasksFromAWorkerWakeTheLoop) {
  const std::thread::id uiThread = std::this_thread::get_id();
  std::atomic<int> ran = 0;
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i)
      PostToUIThread([&] {
        EXPECT_EQ(std::this_thread::get_id(), uiThread);
        if (++ran == 100) backend_.Quit();
      });
  });
  backend_.RunLoop();
  worker.join();
  EXPECT_EQ(ran, 100);
}

// What a user sees in a message box: its texts, and the icon it shows.
struct TBoxContents {
  std::string Text;
  HICON Icon = nullptr;
};

BOOL CALLBACK ReadBoxChild(HWND child, LPARAM out) {
  auto& contents = *reinterpret_cast<TBoxContents*>(out);
  char part[512] = {};
  GetWindowTextA(child, part, sizeof part);
  contents.Text += part;
  if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
    contents.Icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
  return TRUE;
}

TEST_F(Win32BackendTest, ApplicationErrorBoxHasTheStopIconAndWaitsForOk) {
  // A user: finds the box, reads it and presses OK.
  std::atomic<bool> found = false;
  TBoxContents contents;
  const DWORD uiThread = GetCurrentThreadId();
  std::thread user([&] {
    for (int i = 0; i < 500 && !found; ++i) {
      if (const HWND box = ThreadWindow(uiThread, "Application Error", "#32770")) {
        EnumChildWindows(box, &ReadBoxChild, reinterpret_cast<LPARAM>(&contents));
        found = true;
        PostMessageW(box, WM_COMMAND, IDOK, 0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  app_.ShowException(EReadError("Error reading GIFAnimator1.Image.Data: Stream read error"));
  user.join();
  ASSERT_TRUE(found);
  EXPECT_NE(contents.Text.find("Exception EReadError in module"), std::string::npos)
      << contents.Text;
  EXPECT_NE(contents.Text.find("Stream read error."), std::string::npos) << contents.Text;
  EXPECT_EQ(contents.Icon, LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_HAND)));
}

}  // namespace

// The tests share the process's user-interface thread; each makes its own backend.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
