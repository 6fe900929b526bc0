// A backend without a window system, for unit tests: windows keep their state in memory, input
// is injected, timers tick when the test says so, message boxes answer at once and are
// recorded, and text is measured with a fixed-pitch estimate (6 x 13 pixels a character).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gfx/graphics.h"
#include "platform/ui/backend.h"

class THeadlessWindow : public INativeWindow {
 public:
  THeadlessWindow(INativeWindowClient& client, const TWindowParams& params)
      : Client(client), Params(params) {}
  void SetCaption(const std::string& caption) override { Params.Caption = caption; }
  void SetClientSize(TSize size) override { Params.ClientSize = size; }
  void Show(bool centre) override {
    shown_ = true;
    Centred = centre;
  }
  void Hide() override { shown_ = false; }
  bool Visible() const override { return shown_; }
  void Present(const TRect& rect) override;
  TPoint CursorPos() const override { return Cursor; }
  void SetMouseCapture(bool capture) override { Captured = capture; }
  TRect FrameRect() const override;
  void SetEnabled(bool enabled) override { Enabled = enabled; }

  // Test helpers: move the pointer and send the events a window system would.
  void MoveMouse(int32_t x, int32_t y, TShiftState shift = 0);
  void Press(int32_t x, int32_t y, TShiftState shift = 0);
  void Release(int32_t x, int32_t y, TShiftState shift = 0);
  // Down, up, second down (ssDouble), up: the sequence a double click produces.
  void DoubleClick(int32_t x, int32_t y);
  int PresentCount() const;
  TRect LastPresented() const;

  INativeWindowClient& Client;
  TWindowParams Params;
  TPoint Cursor{-1, -1};
  bool Captured = false;
  bool Centred = false;
  bool Enabled = true;
  TScreenMetrics Screen;

 private:
  bool shown_ = false;
  mutable std::mutex presentMutex_;  // Present may come from a worker
  int presents_ = 0;
  TRect lastPresented_;
};

class THeadlessBackend : public IBackend, public ITextRenderer {
 public:
  THeadlessBackend();
  ~THeadlessBackend() override;

  std::unique_ptr<INativeWindow> CreateNativeWindow(INativeWindowClient& client,
                                                    const TWindowParams& params) override;
  // Runs posted tasks until Quit.
  void RunLoop() override;
  void Quit() override { quit_ = true; }
  void ProcessEvents() override {}
  int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
  TScreenMetrics Screen() const override { return ScreenMetrics; }
  TTimerId StartTimer(uint32_t intervalMs, std::function<void()> tick) override;
  void StopTimer(TTimerId id) override;
  // Runs posted tasks until the process has ended (a watcher thread waits for it).
  bool WaitForProcess(const TProcessHandle& process) override;
  void SetWaitCursor(bool wait) override { WaitCursor = wait; }

  TSize Measure(const TFont& font, std::string_view text) override;
  void Draw(TDeviceContext& dc, int32_t x, int32_t y, const TFont& font, TColor color,
            std::string_view text) override;

  // Ticks every running timer once (a timer stopped by an earlier tick does not tick).
  void TickTimers();
  size_t RunningTimers() const { return timers_.size(); }
  // The most recently created window.
  THeadlessWindow* LastWindow() const { return lastWindow_; }

  struct TBoxCall {
    std::string Text, Caption;
    uint32_t Flags;
  };
  std::vector<TBoxCall> Boxes;
  int BoxAnswer = kMessageBoxOk;
  TScreenMetrics ScreenMetrics{1280, 1024, 96};
  bool WaitCursor = false;
  // Text cell height the fixed-pitch measure gives for a font of Height -11 at 96 dpi; other
  // heights scale with |Height|.
  int TextCellHeight = 13;

 private:
  std::map<TTimerId, std::function<void()>> timers_;
  TTimerId nextTimer_ = 1;
  bool quit_ = false;
  THeadlessWindow* lastWindow_ = nullptr;
};
