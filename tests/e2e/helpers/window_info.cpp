// What Windows itself says about a top-level window, for the Windows end-to-end tests (the X
// server sees only the outer window that Wine draws its frame into):
//   window_info "<title>"
// prints, one per line: window=left,top,right,bottom (screen), client=width,height,
// client_origin=x,y (screen), style=0x..., exstyle=0x..., screen=width,height, dpi=N and
// text_height=N, the height GDI gives "MS Sans Serif" at 8 points on this density, and
// caption_icon=R,G,B,N: the mean colour of the N pixels the small icon of the window's caption
// draws (0,0,0,0 without one). The title may be in any script (the command line is read
// in UTF-16). Exits with 1 when no visible window has that title.
#include <windows.h>
// CommandLineToArgvW
#include <shellapi.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The small icon's mean colour and how many pixels it draws.
void PrintCaptionIcon(HWND window) {
  auto icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL2, 0));
  if (icon == nullptr) icon = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICONSM));
  if (icon == nullptr) icon = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON));
  const int size = GetSystemMetrics(SM_CXSMICON);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  const HDC dc = CreateCompatibleDC(nullptr);
  const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ previous = SelectObject(dc, bitmap);
  // Drawn over magenta, which the icon has none of: the pixels it changes are the icon's.
  constexpr uint32_t kMagenta = 0x00FF00FF;
  auto* pixels = static_cast<uint32_t*>(bits);
  for (int i = 0; i < size * size; ++i) pixels[i] = kMagenta;
  uint64_t red = 0, green = 0, blue = 0, drawn = 0;
  if (icon != nullptr && DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL)) {
    GdiFlush();
    for (int i = 0; i < size * size; ++i) {
      const uint32_t pixel = pixels[i] & 0xFFFFFF;
      if (pixel == kMagenta) continue;
      red += pixel >> 16 & 0xFF, green += pixel >> 8 & 0xFF, blue += pixel & 0xFF, ++drawn;
    }
  }
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
  const uint64_t n = drawn > 0 ? drawn : 1;
  std::printf("caption_icon=%llu,%llu,%llu,%llu\n", static_cast<unsigned long long>(red / n),
              static_cast<unsigned long long>(green / n), static_cast<unsigned long long>(blue / n),
              static_cast<unsigned long long>(drawn));
}

}  // namespace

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
  PrintCaptionIcon(window);
  return 0;
}
