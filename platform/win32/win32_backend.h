// The Win32 backend: raw Win32 and GDI, no other library. Top-level windows that present a form's
// 32-bit back buffer (SetDIBitsToDevice), mouse and keyboard input with mouse capture and window
// activation, the message loop with the user-interface thread's wake-up and the timers on it,
// message boxes, the screen's size and logical density, the system colours, and text drawn by
// GDI into our surfaces. Only platform/win32 and platform/os/win32 include windows.h; the rest of
// the program sees IBackend, made by CreatePlatformBackend (platform/backend.h).
//
// Density: the process declares itself aware of the system's density (so Windows does not
// stretch its windows) and reports that density; the toolkit scales fonts and layout itself
// (TCustomForm).
#pragma once

#include <memory>
#include <string>

#include "platform/gfx/graphics.h"
#include "platform/ui/backend.h"

class TWin32Backend : public IBackend, public ITextRenderer {
 public:
  TWin32Backend();
  ~TWin32Backend() override;
  TWin32Backend(const TWin32Backend&) = delete;
  TWin32Backend& operator=(const TWin32Backend&) = delete;

  std::unique_ptr<INativeWindow> CreateNativeWindow(INativeWindowClient& client,
                                                    const TWindowParams& params) override;
  void RunLoop() override;
  void Quit() override;
  void ProcessEvents() override;
  int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
  TScreenMetrics Screen() const override;
  TTimerId StartTimer(uint32_t intervalMs, std::function<void()> tick) override;
  void StopTimer(TTimerId id) override;

  TSize Measure(const TFont& font, std::string_view text) override;
  void Draw(TDeviceContext& dc, int32_t x, int32_t y, const TFont& font, TColor color,
            std::string_view text) override;

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};
