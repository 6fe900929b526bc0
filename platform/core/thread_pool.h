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

// Runs produce(i) for every i below `count` on the pool's threads, and consume(i, result) (or
// consume(i) when produce returns nothing) on the caller's thread in index order. At most twice
// as many pieces as the pool has threads are produced ahead of the one consumed, which bounds
// the memory held by results waiting their turn; a pool of one produces each piece just before
// consuming it. An exception from produce(i) is raised when piece i's turn comes, one from
// consume as it happens; nothing after it is consumed, and pieces already started are waited
// for before the exception leaves, so tasks may use the caller's locals.
template <class Produce, class Consume>
void RunOrdered(TThreadPool& pool, size_t count, Produce produce, Consume consume) {
  using Result = std::invoke_result_t<Produce&, size_t>;
  const size_t ahead = pool.ThreadCount() == 1 ? 1 : 2 * static_cast<size_t>(pool.ThreadCount());
  std::deque<std::future<Result>> pending;
  // Waits for the pieces in flight however this function is left.
  struct TDrain {
    std::deque<std::future<Result>>& pending;
    ~TDrain() {
      for (std::future<Result>& piece : pending)
        if (piece.valid()) piece.wait();
    }
  } drain{pending};
  size_t submitted = 0;
  for (size_t i = 0; i < count; ++i) {
    while (submitted < count && submitted < i + ahead) {
      const size_t index = submitted++;
      pending.push_back(pool.Submit([&produce, index] { return produce(index); }));
    }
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
