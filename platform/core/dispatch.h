// Handing work to the user-interface thread.
//
// The toolkit has one user-interface thread. Workers (the view's frame timer) hand it tasks
// through PostToUIThread; the windowing backend installs a dispatcher that wakes its event loop.
// Without a backend (unit tests), posted tasks wait in a queue until RunPendingUITasks runs them
// on the thread that calls it.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <mutex>

using TUITask = std::function<void()>;

// Marks the calling thread as the user-interface thread (the backend does this at start-up;
// the first thread that asks is taken otherwise).
void SetUIThread();
bool IsUIThread();

// Queues a task for the user-interface thread. Never blocks, never runs the task inline.
void PostToUIThread(TUITask task);
// Queues a hand-over: a task that a worker waits for while it may hold locks the user-interface
// thread wants. Besides running with the other tasks, hand-overs also run while the
// user-interface thread waits for such a lock (TReentrantLock), which is what keeps the two
// threads from waiting for each other.
void PostHandOverToUIThread(TUITask task);
// Runs the queued hand-overs only; returns how many ran.
int RunPendingHandOvers();

// The backend's dispatcher: called with a wake-up request each time a task is queued; the
// backend then calls RunPendingUITasks on its user-interface thread.
void SetUIThreadWakeUp(std::function<void()> wakeUp);

// Runs the queued tasks on the calling thread; returns how many ran.
int RunPendingUITasks();
// Runs queued tasks until `done` returns true or the timeout passes, sleeping between arrivals.
// For the user-interface thread when it must wait for a worker: waiting without running the
// worker's hand-overs would deadlock.
bool PumpUITasksUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// The application's exception handling for failures that reach no caller (a timer tick on a
// worker thread): the backend's application installs its handler; by default the message goes
// to standard error. EAbort is dropped silently either way.
void SetApplicationExceptionHandler(std::function<void(std::exception_ptr)> handler);
void HandleApplicationException(std::exception_ptr error);

// A re-entrant lock that, on the user-interface thread, keeps running workers' hand-overs while
// it waits. Workers wait plainly. Used for canvases and the views' picture locks.
class TReentrantLock {
 public:
  void lock();
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};
