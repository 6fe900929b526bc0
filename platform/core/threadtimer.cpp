#include "platform/core/threadtimer.h"

#include <chrono>

#include "platform/core/dispatch.h"

// State shared with the worker and with ticks posted to the user-interface thread. Posted ticks
// hold it by shared pointer, so one that arrives after the timer is gone finds `alive` false.
struct TThreadTimer::TShared {
  mutable std::mutex mutex;
  std::condition_variable changed;
  TThreadTimer* owner = nullptr;
  bool alive = true;
  bool enabled = true;
  uint32_t interval = 1000;
  bool syncEvent = true;
  bool threaded = true;
  TThreadPriority priority = TThreadPriority::tpNormal;
  TNotifyEvent onTimer;
  uint64_t configVersion = 0;
  uint64_t ticks = 0;
  // A tick is running on the worker (asynchronous mode).
  bool workerTickRunning = false;
  // The user-interface thread is inside a tick or inside a hand-over of the worker's tick.
  int uiTickDepth = 0;
  std::thread::id workerId;
  // The worker is started the first time the timer is active: a timer that never ticks (the
  // animated view's, composing frames for a tool that never shows them) costs no thread.
  bool workerStarted = false;
};

TThreadTimer::TThreadTimer(TComponent* owner)
    : TComponent(owner), shared_(std::make_shared<TShared>()) {
  shared_->owner = this;
}

TThreadTimer::~TThreadTimer() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->alive = false;
    shared_->onTimer = nullptr;
    ++shared_->configVersion;
  }
  shared_->changed.notify_all();
  // The worker may be inside a tick that hands work to this thread: keep running hand-overs
  // until it has left.
  if (IsUIThread()) {
    PumpUITasksUntil(
        [this] {
          std::lock_guard lock(shared_->mutex);
          return !shared_->workerTickRunning;
        },
        std::chrono::hours(24));
  }
  if (worker_.joinable()) worker_.join();
}

bool TThreadTimer::ActiveLocked() const {
  return shared_->alive && shared_->enabled && shared_->interval != 0 && shared_->onTimer;
}

void TThreadTimer::Configure(const std::function<void()>& change) {
  {
    std::lock_guard lock(shared_->mutex);
    change();
    ++shared_->configVersion;
  }
  shared_->changed.notify_all();
  StartWorkerWhenActive();
}

void TThreadTimer::StartWorkerWhenActive() {
  {
    std::lock_guard lock(shared_->mutex);
    // Once started, the worker is never started again; before that, only the thread that owns
    // the timer changes it (no tick runs yet to change it from a worker).
    if (shared_->workerStarted || !ActiveLocked()) return;
    shared_->workerStarted = true;
  }
  worker_ = std::thread([this] { WorkerLoop(); });
}

bool TThreadTimer::Enabled() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->enabled;
}

void TThreadTimer::SetEnabled(bool value) {
  Configure([&] { shared_->enabled = value; });
  if (!value) WaitForWorkerTick();
}

void TThreadTimer::WaitForWorkerTick() {
  // Only the user-interface thread waits, and never from inside the tick it would wait for.
  if (!IsUIThread()) return;
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->workerTickRunning || shared_->uiTickDepth > 0) return;
  }
  PumpUITasksUntil(
      [this] {
        std::lock_guard lock(shared_->mutex);
        return !shared_->workerTickRunning;
      },
      std::chrono::hours(24));
}

uint32_t TThreadTimer::Interval() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->interval;
}

void TThreadTimer::SetInterval(uint32_t milliseconds) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->interval == milliseconds) return;
    shared_->interval = milliseconds;
    // Inside a tick the new interval simply applies to the next wait; elsewhere the running
    // wait restarts with it.
    ++shared_->configVersion;
  }
  shared_->changed.notify_all();
  StartWorkerWhenActive();
}

bool TThreadTimer::SyncEvent() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->syncEvent;
}

void TThreadTimer::SetSyncEvent(bool value) {
  std::lock_guard lock(shared_->mutex);
  shared_->syncEvent = value;
}

bool TThreadTimer::Threaded() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->threaded;
}

void TThreadTimer::SetThreaded(bool value) {
  std::lock_guard lock(shared_->mutex);
  shared_->threaded = value;
}

TThreadPriority TThreadTimer::ThreadPriority() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->priority;
}

void TThreadTimer::SetThreadPriority(TThreadPriority value) {
  std::lock_guard lock(shared_->mutex);
  shared_->priority = value;
}

void TThreadTimer::SetOnTimer(TNotifyEvent handler) {
  Configure([&] { shared_->onTimer = std::move(handler); });
}

bool TThreadTimer::HasOnTimer() const {
  std::lock_guard lock(shared_->mutex);
  return static_cast<bool>(shared_->onTimer);
}

uint64_t TThreadTimer::TickCount() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->ticks;
}

void TThreadTimer::Synchronize(const std::function<void()>& method) {
  bool handOver;
  {
    std::lock_guard lock(shared_->mutex);
    handOver = shared_->workerTickRunning && std::this_thread::get_id() == shared_->workerId;
  }
  if (!handOver) {
    method();
    return;
  }
  // Hand the method to the user-interface thread and wait until it has run there, or until the
  // timer is being destroyed (then the method may run later or not at all).
  auto state = shared_;
  auto done = std::make_shared<bool>(false);
  auto error = std::make_shared<std::exception_ptr>();
  PostHandOverToUIThread([state, done, error, method] {
    {
      std::lock_guard lock(state->mutex);
      ++state->uiTickDepth;
    }
    try {
      method();
    } catch (...) {
      *error = std::current_exception();
    }
    {
      std::lock_guard lock(state->mutex);
      --state->uiTickDepth;
      *done = true;
    }
    state->changed.notify_all();
  });
  std::unique_lock lock(state->mutex);
  state->changed.wait(lock, [&] { return *done || !state->alive; });
  if (*error) std::rethrow_exception(*error);
}

void TThreadTimer::RunTick(std::unique_lock<std::mutex>& lock) {
  ++shared_->ticks;
  if (shared_->syncEvent || !shared_->threaded) {
    // The tick runs on the user-interface thread; this worker waits for it.
    auto state = shared_;
    auto done = std::make_shared<bool>(false);
    lock.unlock();
    PostToUIThread([state, done] {
      TNotifyEvent handler;
      TThreadTimer* timer = nullptr;
      {
        std::lock_guard l(state->mutex);
        if (state->alive && state->enabled && state->interval != 0 && state->onTimer) {
          handler = state->onTimer;
          timer = state->owner;
          ++state->uiTickDepth;
        }
      }
      if (handler) {
        // A failing tick goes to the application's handler; the timer stays usable.
        try {
          handler(timer);
        } catch (...) {
          HandleApplicationException(std::current_exception());
        }
        std::lock_guard l(state->mutex);
        --state->uiTickDepth;
      }
      {
        std::lock_guard l(state->mutex);
        *done = true;
      }
      state->changed.notify_all();
    });
    lock.lock();
    shared_->changed.wait(lock, [&] { return *done || !shared_->alive; });
    return;
  }
  TNotifyEvent handler = shared_->onTimer;
  shared_->workerTickRunning = true;
  lock.unlock();
  try {
    handler(this);
  } catch (...) {
    // Handed to the application on its own thread; EAbort is dropped there.
    PostToUIThread([error = std::current_exception()] { HandleApplicationException(error); });
  }
  lock.lock();
  shared_->workerTickRunning = false;
  shared_->changed.notify_all();
}

void TThreadTimer::WorkerLoop() {
  std::unique_lock lock(shared_->mutex);
  shared_->workerId = std::this_thread::get_id();
  while (shared_->alive) {
    if (!ActiveLocked()) {
      const uint64_t seen = shared_->configVersion;
      shared_->changed.wait(lock, [&] { return shared_->configVersion != seen; });
      continue;
    }
    const uint64_t seen = shared_->configVersion;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(shared_->interval);
    const bool reconfigured =
        shared_->changed.wait_until(lock, deadline, [&] { return shared_->configVersion != seen; });
    if (reconfigured) continue;
    if (ActiveLocked()) RunTick(lock);
  }
}
