// The thread pool and its ordered loop: results and failures come back to the caller in index
// order whatever the thread count, work runs on the pool's threads (none for a pool of one),
// and nothing is left running when the loop or the pool ends.
#include "platform/core/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sets an environment variable, or removes it when `value` is null.
void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value ? value : "");
#else
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}

class ThreadCountTest : public ::testing::TestWithParam<int> {};

TEST_P(ThreadCountTest, ConsumesEveryResultInIndexOrder) {
  TThreadPool pool(GetParam());
  EXPECT_EQ(pool.ThreadCount(), GetParam());
  constexpr size_t kCount = 200;
  std::vector<size_t> consumed;
  RunOrdered(
      pool, kCount, [](size_t i) { return i * i; },
      [&](size_t i, size_t square) {
        EXPECT_EQ(square, i * i);
        consumed.push_back(i);
      });
  ASSERT_EQ(consumed.size(), kCount);
  for (size_t i = 0; i < kCount; ++i) EXPECT_EQ(consumed[i], i);
}

TEST_P(ThreadCountTest, FirstFailureInIndexOrderStopsTheLoopAfterTheWorkInFlight) {
  TThreadPool pool(GetParam());
  // Pieces 5 and 9 fail; 9 may well fail first on its thread, yet 5's failure is the one that
  // comes back, after 0..4 were consumed and before anything after 5.
  std::atomic<int> running = 0, started = 0;
  std::vector<size_t> consumed;
  try {
    RunOrdered(
        pool, 1000,
        [&](size_t i) {
          ++running;
          ++started;
          std::this_thread::yield();
          --running;
          if (i == 5 || i == 9) throw std::runtime_error("piece " + std::to_string(i));
        },
        [&](size_t i) { consumed.push_back(i); });
    FAIL() << "no failure came back";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "piece 5");
  }
  EXPECT_EQ(consumed, (std::vector<size_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(running, 0);  // nothing is left touching the caller's locals
  // At most twice the thread count ahead of the piece that failed (one piece for one thread).
  const int ahead = GetParam() == 1 ? 1 : 2 * GetParam();
  EXPECT_LE(started, 5 + ahead);
}

TEST_P(ThreadCountTest, FailureWhileConsumingWaitsForTheWorkInFlight) {
  TThreadPool pool(GetParam());
  std::atomic<int> running = 0;
  EXPECT_THROW(RunOrdered(
                   pool, 100,
                   [&](size_t) {
                     ++running;
                     std::this_thread::yield();
                     --running;
                   },
                   [](size_t i) {
                     if (i == 3) throw std::logic_error("consume");
                   }),
               std::logic_error);
  EXPECT_EQ(running, 0);
}

TEST_P(ThreadCountTest, PreparesOnTheCallersThreadAndWorksOnThePools) {
  TThreadPool pool(GetParam());
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::thread::id> workers(64);
  std::vector<size_t> preparedOn;
  RunPrepared(
      pool, workers.size(),
      [&](size_t i) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        preparedOn.push_back(i);
        return [&workers, i] { workers[i] = std::this_thread::get_id(); };
      },
      [&](size_t) { EXPECT_EQ(std::this_thread::get_id(), caller); });
  ASSERT_EQ(preparedOn.size(), workers.size());
  for (size_t i = 0; i < preparedOn.size(); ++i) EXPECT_EQ(preparedOn[i], i);
  const std::set<std::thread::id> used(workers.begin(), workers.end());
  if (GetParam() == 1) {
    EXPECT_EQ(used, std::set{caller});  // no thread of its own
  } else {
    EXPECT_FALSE(used.contains(caller));
    EXPECT_LE(used.size(), static_cast<size_t>(GetParam()));
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, ThreadCountTest, ::testing::Values(1, 2, 4));

TEST(ThreadPoolTest, SubmitCarriesResultsAndExceptionsToTheFuture) {
  TThreadPool pool(3);
  auto sum = pool.Submit([] { return 2 + 3; });
  auto failure = pool.Submit([]() -> int { throw std::out_of_range("task"); });
  EXPECT_EQ(sum.get(), 5);
  EXPECT_THROW(failure.get(), std::out_of_range);
}

TEST(ThreadPoolTest, DestructorRunsTheQueuedTasksBeforeJoining) {
  std::atomic<int> ran = 0;
  {
    TThreadPool pool(2);
    for (int i = 0; i < 500; ++i) pool.Submit([&ran] { ++ran; });
  }
  EXPECT_EQ(ran, 500);
}

TEST(ThreadPoolTest, CountsAreBroughtIntoRange) {
  EXPECT_EQ(TThreadPool(0).ThreadCount(), 1);
  EXPECT_EQ(TThreadPool(-3).ThreadCount(), 1);
  EXPECT_EQ(TThreadPool(kMaxPoolThreads + 1).ThreadCount(), kMaxPoolThreads);
}

TEST(ThreadPoolTest, DefaultCountFromTheEnvironmentElseTheMachine) {
  const char* saved = std::getenv("BONUS_THREADS");
  const std::string kept = saved ? saved : "";
  const int machine = [] {
    SetVariable("BONUS_THREADS", nullptr);
    return DefaultThreadCount();
  }();
  EXPECT_GE(machine, 1);
  const struct {
    const char* value;
    int expected;
  } kCases[] = {{"3", 3},      {"1", 1},        {"64", 64},      {"0", machine}, {"65", machine},
                {"", machine}, {"2x", machine}, {"-2", machine}, {" 2", machine}};
  for (const auto& [value, expected] : kCases) {
    SetVariable("BONUS_THREADS", value);
    EXPECT_EQ(DefaultThreadCount(), expected) << '"' << value << '"';
  }
  SetVariable("BONUS_THREADS", saved ? kept.c_str() : nullptr);
}

}  // namespace
