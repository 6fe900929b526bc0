// The Qt 6 backend: top-level windows that show a form's back buffer, input, the loop, timers,
// message boxes, screen metrics and text rendering with Qt fonts into our surfaces. Only this
// folder includes Qt headers; the rest of the program sees IBackend.
//
//   int main(int argc, char** argv) {
//     TQtBackend backend(argc, argv);   // before anything else that uses the toolkit
//     TApplication app(backend);
//     ...
//   }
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

#include "platform/backend.h"
#include "platform/graphics.h"

class TBitmap;

class TQtBackend : public IBackend, public ITextRenderer {
 public:
  // Creates the QApplication. `argc` and `argv` must outlive the backend, as Qt requires.
  // Without a display to connect to it raises EOSError "Cannot open display ..." (Qt itself
  // would abort the process).
  TQtBackend(int& argc, char** argv);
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

  // For tests: what a window shows on the screen now (its widget rendered), as a 32-bit
  // bitmap; and answering the next message box with OK after `delayMs`, as a user would.
  void GrabWindow(INativeWindow& window, TBitmap& out);
  void AnswerNextMessageBox(int delayMs);
  // The last message box shown: its caption, text and icon flags.
  struct TBoxInfo {
    std::string Caption, Text;
    uint32_t Flags = 0;
  };
  const TBoxInfo& LastBox() const { return lastBox_; }

 private:
  struct TState;
  std::unique_ptr<TState> state_;
  TBoxInfo lastBox_;
};
