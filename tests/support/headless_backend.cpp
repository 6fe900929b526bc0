/*
 * Windows keep their present count and last rectangle under a lock, and the input helpers set
 * Cursor before forwarding each event to the client. The backend is the text renderer only while
 * it exists. Timers wait in a map until TickTimers runs them, and WaitForProcess keeps pumping UI
 * tasks while a watcher thread blocks on the process.
 */
#include "tests/support/headless_backend.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/core/dispatch.h"
#include "platform/os/process.h"

void THeadlessWindow::Present(const TRect& rect) {
  std::lock_guard lock(presentMutex_);
  ++presents_;
  lastPresented_ = rect;
}

int THeadlessWindow::PresentCount() const {
  std::lock_guard lock(presentMutex_);
  return presents_;
}

TRect THeadlessWindow::LastPresented() const {
  std::lock_guard lock(presentMutex_);
  return lastPresented_;
}

TRect THeadlessWindow::FrameRect() const {
  const TSize s = Params.ClientSize;
  if (!Centred) return TRect::FromSize(0, 0, s.Width, s.Height);
  // Centred on the screen: a 400x300 client on 1280x1024 gets its top-left at (440, 362).
  return TRect::FromSize((Screen.Width - s.Width) / 2, (Screen.Height - s.Height) / 2, s.Width,
                         s.Height);
}

void THeadlessWindow::MoveMouse(int32_t x, int32_t y, TShiftState shift) {
  Cursor = {x, y};
  Client.NativeMouseMove(shift, x, y);
}

void THeadlessWindow::Press(int32_t x, int32_t y, TShiftState shift) {
  Cursor = {x, y};
  Client.NativeMouseDown(TMouseButton::mbLeft, shift | ssLeft, x, y);
}

void THeadlessWindow::Release(int32_t x, int32_t y, TShiftState shift) {
  Cursor = {x, y};
  Client.NativeMouseUp(TMouseButton::mbLeft, shift, x, y);
}

void THeadlessWindow::DoubleClick(int32_t x, int32_t y) {
  Press(x, y);
  Release(x, y);
  Press(x, y, ssDouble);
  Release(x, y);
}

THeadlessBackend::THeadlessBackend() {
  SetTextRenderer(this);
}

THeadlessBackend::~THeadlessBackend() {
  // Clears the registration made in the constructor.
  SetTextRenderer(nullptr);
}

std::unique_ptr<INativeWindow> THeadlessBackend::CreateNativeWindow(INativeWindowClient& client,
                                                                    const TWindowParams& params) {
  auto window = std::make_unique<THeadlessWindow>(client, params);
  window->Screen = ScreenMetrics;
  lastWindow_ = window.get();
  return window;
}

void THeadlessBackend::RunLoop() {
  // Quit, run from a pumped task, sets quit_, which ends both the pump's predicate and this loop.
  quit_ = false;
  while (!quit_) PumpUITasksUntil([this] { return quit_; }, std::chrono::milliseconds(50));
}

int THeadlessBackend::MessageBox(const std::string& text, const std::string& caption,
                                 uint32_t flags) {
  Boxes.push_back({text, caption, flags});
  return BoxAnswer;
}

// The interval is ignored; ids start at 1 and are never reused.
TTimerId THeadlessBackend::StartTimer(uint32_t, std::function<void()> tick) {
  const TTimerId id = nextTimer_++;
  timers_[id] = std::move(tick);
  return id;
}

void THeadlessBackend::StopTimer(TTimerId id) {
  timers_.erase(id);
}

bool THeadlessBackend::WaitForProcess(const TProcessHandle& process) {
  std::atomic<bool> finished = false;
  bool ended = false;
  // The lambda captures locals by reference; the join below keeps them alive until it is done.
  std::thread watcher([&] {
    ended = ::WaitForProcess(process);
    finished = true;
    // The empty task makes the pump re-check its predicate instead of sleeping on.
    PostToUIThread([] {});  // wakes the pump
  });
  // Pumping restarts if an hour passes without the process ending.
  while (!PumpUITasksUntil([&] { return finished.load(); }, std::chrono::hours(1))) {
  }
  watcher.join();
  return ended;
}

void THeadlessBackend::TickTimers() {
  // Ids are taken first so a tick may erase timers or start new ones; a timer started during a
  // tick first ticks on the next call.
  std::vector<TTimerId> ids;
  for (const auto& [id, tick] : timers_) ids.push_back(id);
  for (TTimerId id : ids) {
    // Copied: the tick may stop (erase) its own timer.
    if (const auto it = timers_.find(id); it != timers_.end()) {
      auto tick = it->second;
      tick();
    }
  }
}

TSize THeadlessBackend::Measure(const TFont& font, std::string_view text) {
  const int h = font.Height < 0 ? -font.Height : font.Height;
  // Height -11 gives a cell of 13 and 13 * 6 / 13 = 6 pixels a character, so "abc" measures 18 x
  // 13; Height -22 gives 12 x 26 a character.
  const int cell = TextCellHeight * h / 11;
  return {static_cast<int32_t>(text.size()) * (cell * 6 / 13), cell};
}

void THeadlessBackend::Draw(TDeviceContext&, int32_t, int32_t, const TFont&, TColor,
                            std::string_view) {}
