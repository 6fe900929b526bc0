// The Qt 6 backend: top-level windows that show a form's back buffer, input, the loop, timers,
// message boxes, screen metrics and text rendering with Qt fonts into our surfaces. Only this
// folder includes Qt headers; the rest of the program sees IBackend, made by
// CreatePlatformBackend (platform/backend.h).
//
// Density: Screen() reports the density the desktop asks for (on X11 the Xft.dpi resource, else
// the X server's stated screen density, else 96: x11_density.h), read once at start. Qt's own
// high-DPI scaling is switched off, so device pixels map 1:1 to our surfaces; the toolkit scales
// fonts and layout itself (TCustomForm::ScaleForScreen).
// Fonts: "MS Sans Serif" (the toolkit's default) maps to the system's "Sans"; a negative Height
// is the character height in pixels.
#pragma once

#include <memory>
#include <string>

#include "platform/gfx/graphics.h"
#include "platform/ui/backend.h"

class TQtBackend : public IBackend, public ITextRenderer {
 public:
  // Creates the QApplication, named after the program's file (X11 shows it as the window class);
  // no command-line option reaches Qt. Without a display to connect to it raises EOSError
  // "Cannot open display ..." (Qt itself would abort the process).
  TQtBackend();
  ~TQtBackend() override;
  TQtBackend(const TQtBackend&) = delete;
  TQtBackend& operator=(const TQtBackend&) = delete;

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
