/*
 * Keeps one process-wide task queue guarded by a mutex. Posting appends a task, notifies waiters
 * and calls the backend's wake-up outside the lock. Running takes one task at a time and releases
 * the lock before running it. Hand-overs are ordinary tasks with a flag that lets
 * RunPendingHandOvers and TReentrantLock::lock pick them out. Exceptions that reach no caller go
 * to the installed handler, or to standard error when none is installed, and EAbort is dropped.
 */
#include "platform/core/dispatch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

struct TQueuedTask {
  TUITask task;
  bool handOver = false;
};

struct TUIQueue {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<TQueuedTask> tasks;
  std::function<void()> wakeUp;
  std::thread::id uiThread;
  bool uiThreadSet = false;
};

TUIQueue& Queue() {
  static TUIQueue queue;
  return queue;
}

}  // namespace

void SetUIThread() {
  TUIQueue& q = Queue();
  std::lock_guard lock(q.mutex);
  q.uiThread = std::this_thread::get_id();
  q.uiThreadSet = true;
}

bool IsUIThread() {
  TUIQueue& q = Queue();
  std::lock_guard lock(q.mutex);
  if (!q.uiThreadSet) {
    q.uiThread = std::this_thread::get_id();
    q.uiThreadSet = true;
  }
  return q.uiThread == std::this_thread::get_id();
}

namespace {
void Enqueue(TUITask task, bool handOver) {
  TUIQueue& q = Queue();
  std::function<void()> wakeUp;
  {
    std::lock_guard lock(q.mutex);
    q.tasks.push_back({std::move(task), handOver});
    // The wake-up is copied and called after unlocking, so a backend wake-up that posts a task
    // does not block on q.mutex.
    wakeUp = q.wakeUp;
  }
  q.arrived.notify_all();
  if (wakeUp) wakeUp();
}

// Runs queued tasks (hand-overs only, when asked) on the calling thread.
int RunQueued(bool handOversOnly) {
  TUIQueue& q = Queue();
  int ran = 0;
  for (;;) {
    TUITask task;
    {
      std::lock_guard lock(q.mutex);
      // Hand-overs may be taken from the middle of the queue, ahead of earlier plain tasks, which
      // keep their order.
      auto it = q.tasks.begin();
      if (handOversOnly)
        it = std::find_if(q.tasks.begin(), q.tasks.end(),
                          [](const TQueuedTask& t) { return t.handOver; });
      if (it == q.tasks.end()) return ran;
      // The task is moved out and erased, and the lock is released, before it runs. A task that
      // posts more work or runs the queue again therefore neither reruns itself nor blocks.
      task = std::move(it->task);
      q.tasks.erase(it);
    }
    task();
    ++ran;
  }
}
}  // namespace

void PostToUIThread(TUITask task) {
  Enqueue(std::move(task), false);
}
void PostHandOverToUIThread(TUITask task) {
  Enqueue(std::move(task), true);
}
int RunPendingHandOvers() {
  return RunQueued(true);
}

void SetUIThreadWakeUp(std::function<void()> wakeUp) {
  TUIQueue& q = Queue();
  std::lock_guard lock(q.mutex);
  q.wakeUp = std::move(wakeUp);
}

int RunPendingUITasks() {
  return RunQueued(false);
}

bool PumpUITasksUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  TUIQueue& q = Queue();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    RunPendingUITasks();
    if (done()) return true;
    std::unique_lock lock(q.mutex);
    // The deadline is checked only after a pass, so a zero timeout still runs the queue once and
    // tests done once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Short waits: `done` may turn true without a task arriving.
    q.arrived.wait_for(lock, std::chrono::milliseconds(2), [&] { return !q.tasks.empty(); });
  }
}

#include <cstdio>

#include "platform/core/error.h"

namespace {
std::mutex g_handlerMutex;
std::function<void(std::exception_ptr)> g_exceptionHandler;
}  // namespace

void SetApplicationExceptionHandler(std::function<void(std::exception_ptr)> handler) {
  std::lock_guard lock(g_handlerMutex);
  g_exceptionHandler = std::move(handler);
}

void HandleApplicationException(std::exception_ptr error) {
  try {
    // Rethrown only to test its type, so EAbort is dropped before any handler sees it.
    std::rethrow_exception(error);
  } catch (const EAbort&) {
    return;
  } catch (...) {
  }
  std::function<void(std::exception_ptr)> handler;
  {
    std::lock_guard lock(g_handlerMutex);
    handler = g_exceptionHandler;
  }
  if (handler) {
    handler(error);
    return;
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "unknown exception\n");
  }
}

void TReentrantLock::lock() {
  if (mutex_.try_lock()) return;
  if (!IsUIThread()) {
    mutex_.lock();
    return;
  }
  // The holder may be a worker waiting for a hand-over from this thread.
  TUIQueue& q = Queue();
  while (!mutex_.try_lock()) {
    // The lock is retried at once after any hand-over runs, because finishing it may let the
    // holder release the lock. Otherwise this waits up to 200 microseconds for a task to arrive.
    if (RunPendingHandOvers() > 0) continue;
    std::unique_lock lock(q.mutex);
    q.arrived.wait_for(lock, std::chrono::microseconds(200));
  }
}
