// The frame timer's threading: where ticks run, hand-overs to the user-interface thread, and the
// stop rules that keep a view from deadlocking with its own tick. The test thread plays the
// user-interface thread and runs posted tasks with PumpUITasksUntil.
#include "platform/core/threadtimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <memory>
#include <thread>

#include "platform/core/dispatch.h"
#include "platform/core/error.h"

using namespace std::chrono_literals;

namespace {

class ThreadTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUIThread();
    RunPendingUITasks();
  }
  void TearDown() override {
    SetApplicationExceptionHandler(nullptr);
    RunPendingUITasks();
  }
  static bool PumpUntil(const std::function<bool()>& done) { return PumpUITasksUntil(done, 10s); }
  // Waits, without running posted tasks, for a flag another thread sets; false after 10 s, so
  // that a fault fails the test instead of hanging it until ctest's timeout.
  static bool WaitFor(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!flag) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
};

#if defined(__linux__)
// The threads of this process, as the system lists them.
ptrdiff_t ProcessThreads() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                       std::filesystem::directory_iterator{});
}

TEST_F(ThreadTimerTest, StartsItsThreadOnlyOnceItCanTick) {
  const ptrdiff_t before = ProcessThreads();
  TThreadTimer timer(nullptr);
  timer.SetInterval(2);
  timer.SetEnabled(true);
  EXPECT_EQ(ProcessThreads(), before);  // no handler: it cannot tick
  std::atomic<bool> ticked = false;
  timer.SetOnTimer([&](TObject*) { ticked = true; });
  ASSERT_TRUE(PumpUntil([&] { return ticked.load(); }));
  // (A sanitizer's runtime may start a thread of its own beside the worker.)
  const ptrdiff_t ticking = ProcessThreads();
  EXPECT_GT(ticking, before);
  // Switched off and on again, it keeps its one worker.
  timer.SetEnabled(false);
  ticked = false;
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return ticked.load(); }));
  EXPECT_EQ(ProcessThreads(), ticking);
}
#endif

TEST_F(ThreadTimerTest, TicksOnlyWhileEnabledWithIntervalAndHandler) {
  TThreadTimer timer(nullptr);
  std::atomic<int> ticks = 0;
  timer.SetInterval(2);
  // Enabled by default but no handler: nothing ticks.
  PumpUITasksUntil([] { return false; }, 30ms);
  EXPECT_EQ(timer.TickCount(), 0u);

  timer.SetOnTimer([&](TObject*) { ++ticks; });
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));

  for (auto stop : {std::function<void()>([&] { timer.SetEnabled(false); }),
                    std::function<void()>([&] { timer.SetInterval(0); }),
                    std::function<void()>([&] { timer.SetOnTimer(nullptr); })}) {
    stop();
    RunPendingUITasks();
    const int before = ticks;
    PumpUITasksUntil([] { return false; }, 30ms);
    EXPECT_EQ(ticks, before);
    timer.SetEnabled(true);
    timer.SetInterval(2);
    timer.SetOnTimer([&](TObject*) { ++ticks; });
  }
}

TEST_F(ThreadTimerTest, SyncTicksRunOnTheUIThreadAsyncTicksOnTheWorker) {
  const auto uiThread = std::this_thread::get_id();
  TThreadTimer timer(nullptr);
  timer.SetInterval(1);
  std::atomic<bool> sawUI = false, sawWorker = false, wrongThread = false, switched = false;
  timer.SetOnTimer([&](TObject* sender) {
    EXPECT_EQ(sender, &timer);
    const bool onUI = std::this_thread::get_id() == uiThread;
    // A tick runs on the worker only once the timer is asynchronous; a tick handed to the
    // user-interface thread just before the switch may still run there after it.
    if (!onUI && !switched) wrongThread = true;
    (onUI ? sawUI : sawWorker) = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return sawUI.load(); }));
  switched = true;
  timer.SetSyncEvent(false);
  ASSERT_TRUE(PumpUntil([&] { return sawWorker.load(); }));
  timer.SetEnabled(false);
  EXPECT_FALSE(wrongThread);
}

TEST_F(ThreadTimerTest, SynchronizeFromAWorkerTickRunsOnTheUIThreadAndWaits) {
  const auto uiThread = std::this_thread::get_id();
  TThreadTimer timer(nullptr);
  timer.SetSyncEvent(false);
  timer.SetInterval(1);
  std::atomic<int> handedOver = 0;
  std::atomic<bool> orderBroken = false;
  timer.SetOnTimer([&](TObject*) {
    bool ran = false;
    timer.Synchronize([&] {
      if (std::this_thread::get_id() != uiThread) orderBroken = true;
      ran = true;
    });
    if (!ran) orderBroken = true;  // Synchronize returned before the method ran
    ++handedOver;
  });
  ASSERT_TRUE(PumpUntil([&] { return handedOver >= 3; }));
  timer.SetEnabled(false);
  EXPECT_FALSE(orderBroken);
  // Outside a worker tick the method simply runs on the caller's thread.
  bool direct = false;
  timer.Synchronize([&] { direct = true; });
  EXPECT_TRUE(direct);
}

TEST_F(ThreadTimerTest, SwitchingOffWaitsForTheWorkersTickToFinish) {
  TThreadTimer timer(nullptr);
  timer.SetSyncEvent(false);
  timer.SetInterval(1);
  std::atomic<bool> inTick = false, tickFinished = false;
  timer.SetOnTimer([&](TObject*) {
    inTick = true;
    std::this_thread::sleep_for(40ms);
    tickFinished = true;
  });
  ASSERT_TRUE(WaitFor(inTick));
  timer.SetEnabled(false);
  // The owner may now free whatever the tick used.
  EXPECT_TRUE(tickFinished);
}

TEST_F(ThreadTimerTest, StoppingFromInsideTheTicksHandOverDoesNotDeadlock) {
  TThreadTimer timer(nullptr);
  timer.SetSyncEvent(false);
  timer.SetInterval(1);
  std::atomic<int> ticks = 0;
  timer.SetOnTimer([&](TObject*) {
    ++ticks;
    // The way a view ends a non-looping run from a worker tick.
    timer.Synchronize([&] { timer.SetEnabled(false); });
  });
  ASSERT_TRUE(PumpUntil([&] { return !timer.Enabled(); }));
  PumpUITasksUntil([] { return false; }, 30ms);
  EXPECT_EQ(ticks, 1);
}

TEST_F(ThreadTimerTest, DestroyingWhileTheWorkerWaitsForAHandOverDoesNotDeadlock) {
  auto timer = std::make_unique<TThreadTimer>(nullptr);
  timer->SetSyncEvent(false);
  timer->SetInterval(1);
  std::atomic<bool> waiting = false;
  TThreadTimer* raw = timer.get();
  timer->SetOnTimer([&waiting, raw](TObject*) {
    waiting = true;
    raw->Synchronize([] {});
  });
  ASSERT_TRUE(WaitFor(waiting));
  timer.reset();  // must return: the destructor runs the pending hand-over
  SUCCEED();
}

TEST_F(ThreadTimerTest, FailingTicksReachTheApplicationAndTheTimerGoesOn) {
  std::atomic<int> reported = 0;
  SetApplicationExceptionHandler([&](std::exception_ptr) { ++reported; });
  for (bool sync : {true, false}) {
    reported = 0;
    TThreadTimer timer(nullptr);
    timer.SetSyncEvent(sync);
    timer.SetInterval(1);
    std::atomic<int> ticks = 0;
    timer.SetOnTimer([&](TObject*) {
      const int n = ++ticks;
      if (n == 1) throw EInvalidGraphicOperation("tick failed");
      if (n == 2) throw EAbort("silent");
    });
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 4; })) << "sync " << sync;
    // A later change must not block after a failed tick.
    timer.SetInterval(3);
    timer.SetEnabled(false);
    RunPendingUITasks();
    EXPECT_EQ(reported, 1) << "only the non-abort failure is reported (sync " << sync << ")";
  }
}

TEST_F(ThreadTimerTest, IntervalChangedInsideATickAppliesToTheNextWait) {
  TThreadTimer timer(nullptr);
  timer.SetSyncEvent(false);
  timer.SetInterval(1);
  std::atomic<int> ticks = 0;
  timer.SetOnTimer([&](TObject*) {
    if (++ticks == 1) timer.SetInterval(60000);
  });
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 1; }));
  PumpUITasksUntil([] { return false; }, 50ms);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(timer.Interval(), 60000u);
}

}  // namespace
