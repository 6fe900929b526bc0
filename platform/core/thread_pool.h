// A small pool of threads for batch work made of independent pieces (the frames of an
// animation, each with its own compressed data), and the ordered loop its callers share.
//
// Results never depend on the thread count: RunOrdered hands every piece's result to the caller
// in index order, so output written there is the same byte for byte with one thread or many,
// and the first failure in index order is the one reported.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

// The most threads a pool takes; more would only cost memory on any machine this runs on.
inline constexpr int kMaxPoolThreads = 64;

// The thread count batch work uses when none is given: the environment variable BONUS_THREADS
// when it holds a whole number from 1 to kMaxPoolThreads, else the machine's hardware threads
// (1 when the system does not tell).
int DefaultThreadCount();

class TThreadPool {
 public:
  // `threads` (brought into 1..kMaxPoolThreads) threads work on the submitted tasks. A pool of
  // one starts no thread: every task runs on the caller's thread inside Submit.
  explicit TThreadPool(int threads = DefaultThreadCount());
  // Runs the tasks still queued, then joins every thread.
  ~TThreadPool();
  TThreadPool(const TThreadPool&) = delete;
  TThreadPool& operator=(const TThreadPool&) = delete;

  int ThreadCount() const { return threadCount_; }

  // Queues `work`; the future gives its result or raises the exception it raised. A task must
  // not wait for another task of the same pool (the pool may have no thread left to run it).
  template <class Work>
  auto Submit(Work&& work) -> std::future<std::invoke_result_t<Work&>> {
    using Result = std::invoke_result_t<Work&>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<Work>(work));
    std::future<Result> result = task->get_future();
    if (workers_.empty())
      (*task)();
    else
      Enqueue([task] { (*task)(); });
    return result;
  }

 private:
  void Enqueue(std::function<void()> task);
  void Work();

  int threadCount_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::jthread> workers_;  // declared last: joined before the queue goes
};

// Runs piece i of `count` in three steps: prepare(i) on the caller's thread in index order,
// which returns the work of the piece (a callable without arguments); that work on the pool's
// threads; and consume(i, result) (or consume(i) when the work returns nothing) on the caller's
// thread in index order. At most twice as many pieces as the pool has threads are prepared
// ahead of the one consumed, which bounds the memory held by pieces waiting their turn; a pool
// of one prepares, runs and consumes each piece before the next. An exception from the work of
// piece i is raised when piece i's turn comes, one from prepare or consume as it happens;
// nothing after it is consumed, and the work already started is waited for before the
// exception leaves, so the work may use the caller's locals.
template <class Prepare, class Consume>
void RunPrepared(TThreadPool& pool, size_t count, Prepare prepare, Consume consume) {
  using Result = std::invoke_result_t<std::invoke_result_t<Prepare&, size_t>&>;
  const size_t ahead = pool.ThreadCount() == 1 ? 1 : 2 * static_cast<size_t>(pool.ThreadCount());
  std::deque<std::future<Result>> pending;
  // Waits for the work in flight however this function is left.
  struct TDrain {
    std::deque<std::future<Result>>& pending;
    ~TDrain() {
      for (std::future<Result>& piece : pending)
        if (piece.valid()) piece.wait();
    }
  } drain{pending};
  size_t prepared = 0;
  for (size_t i = 0; i < count; ++i) {
    for (; prepared < count && prepared < i + ahead; ++prepared)
      pending.push_back(pool.Submit(prepare(prepared)));
    std::future<Result> piece = std::move(pending.front());
    pending.pop_front();
    if constexpr (std::is_void_v<Result>) {
      piece.get();
      consume(i);
    } else {
      consume(i, piece.get());
    }
  }
}

// RunPrepared where piece i's work is produce(i), run on the pool's threads.
template <class Produce, class Consume>
void RunOrdered(TThreadPool& pool, size_t count, Produce produce, Consume consume) {
  RunPrepared(
      pool, count, [&produce](size_t i) { return [&produce, i] { return produce(i); }; },
      std::move(consume));
}
