// TThreadTimer: a timer whose waiting happens on a worker thread.
//
// The worker waits Interval milliseconds, then runs the tick: on the user-interface thread
// (SyncEvent true, the worker waits until it has run) or on the worker itself (SyncEvent false).
// The timer ticks only while Enabled is true, Interval is not 0 and OnTimer is assigned; any
// change of these is acted on at once. Interval may be changed from inside a tick on either
// thread and applies to the following wait.
//
// Deadlock rules: the user-interface thread never blocks on the worker without running the
// worker's hand-overs meanwhile, and a worker never waits for the user-interface thread without
// giving up when the timer is stopped. Switching the timer off from the user-interface thread
// waits for a tick running on the worker to finish (so that its owner may free what the tick
// uses), except when called from inside that tick or a hand-over of it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/core/classes.h"

enum class TThreadPriority {
  tpIdle,
  tpLowest,
  tpLower,
  tpNormal,
  tpHigher,
  tpHighest,
  tpTimeCritical
};

class TThreadTimer : public TComponent {
 public:
  BONUS_CLASS_NAME(TThreadTimer)
  explicit TThreadTimer(TComponent* owner);
  ~TThreadTimer() override;

  bool Enabled() const;
  void SetEnabled(bool value);
  uint32_t Interval() const;
  void SetInterval(uint32_t milliseconds);
  bool SyncEvent() const;
  void SetSyncEvent(bool value);
  bool Threaded() const;
  void SetThreaded(bool value);
  TThreadPriority ThreadPriority() const;
  // Kept for the property; the worker runs at the system's normal priority.
  void SetThreadPriority(TThreadPriority value);
  void SetOnTimer(TNotifyEvent handler);
  bool HasOnTimer() const;

  // Runs `method` on the user-interface thread and waits for it while the worker runs a tick;
  // otherwise (no tick on a worker, or already on the user-interface thread) calls it directly.
  void Synchronize(const std::function<void()>& method);

  // Number of ticks run so far (for tests and diagnostics).
  uint64_t TickCount() const;

 private:
  struct TShared;
  void Configure(const std::function<void()>& change);
  void StartWorkerWhenActive();
  void WorkerLoop();
  bool ActiveLocked() const;
  void RunTick(std::unique_lock<std::mutex>& lock);
  void WaitForWorkerTick();

  std::shared_ptr<TShared> shared_;
  std::thread worker_;
};
