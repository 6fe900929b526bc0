// What Windows itself says about a top-level window, for the Windows end-to-end tests (the X
// server sees only the outer window that Wine draws its frame into):
//   window_info "<title>"
// prints, one per line: window=left,top,right,bottom (screen), client=width,height,
// client_origin=x,y (screen), style=0x..., exstyle=0x..., screen=width,height, dpi=N and
// text_height=N, the height GDI gives "MS Sans Serif" at 8 points on this density. The title may
// be in any script (the command line is read in UTF-16). Exits with 1 when no visible window has
// that title.
#include <windows.h>
// CommandLineToArgvW
#include <shellapi.h>

#include <cmath>
#include <cstdio>
#include <string>

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 2) return 2;
  SetProcessDPIAware();  // coordinates in device pixels, as the tests see them on the screen
  const HWND window = FindWindowW(nullptr, argv[1]);
  LocalFree(argv);
  if (window == nullptr || !IsWindowVisible(window)) return 1;
  RECT outer{}, client{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  const HFONT font = CreateFontA(-static_cast<int>(std::lround(11.0 * dpi / 96)), 0, 0, 0,
                                 FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
  const HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ previous = SelectObject(dc, font);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, previous);
  DeleteDC(dc);
  DeleteObject(font);
  std::printf("window=%ld,%ld,%ld,%ld\n", outer.left, outer.top, outer.right, outer.bottom);
  std::printf("client=%ld,%ld\n", client.right, client.bottom);
  std::printf("client_origin=%ld,%ld\n", origin.x, origin.y);
  std::printf("style=0x%08lx\n", static_cast<unsigned long>(GetWindowLongA(window, GWL_STYLE)));
  std::printf("exstyle=0x%08lx\n", static_cast<unsigned long>(GetWindowLongA(window, GWL_EXSTYLE)));
  std::printf("screen=%d,%d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  std::printf("dpi=%d\n", dpi);
  std::printf("text_height=%ld\n", metrics.tmHeight);
  return 0;
}
