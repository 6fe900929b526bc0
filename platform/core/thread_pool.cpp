/*
 * Picks the default thread count and runs the pool's workers. All workers share one queue guarded
 * by one mutex, and each sleeps on the condition variable until a task arrives or stopping is set.
 * The constructor starts threads only for counts above one. The destructor sets stopping under the
 * lock, wakes every worker, and joins them when the vector is cleared.
 */
#include "platform/core/thread_pool.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

int DefaultThreadCount() {
  if (const char* text = std::getenv("BONUS_THREADS")) {
    const std::string_view value(text);
    int threads = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), threads);
    // "8" gives 8, but "8x" fails the end check, and "0" or "65" falls outside the range, so each
    // of these uses the hardware count.
    if (error == std::errc{} && end == value.data() + value.size() && threads >= 1 &&
        threads <= kMaxPoolThreads)
      return threads;
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when unknown, which the clamp raises to 1.
  return std::clamp(static_cast<int>(hardware), 1, kMaxPoolThreads);
}

TThreadPool::TThreadPool(int threads) : threadCount_(std::clamp(threads, 1, kMaxPoolThreads)) {
  if (threadCount_ == 1) return;
  workers_.reserve(static_cast<size_t>(threadCount_));
  for (int i = 0; i < threadCount_; ++i) workers_.emplace_back([this] { Work(); });
}

TThreadPool::~TThreadPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  workers_.clear();  // joins
}

void TThreadPool::Enqueue(std::function<void()> task) {
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TThreadPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Stopping alone does not end a worker; it exits only once the queue is empty, so queued
      // tasks still run.
      if (queue_.empty()) return;  // stopping, and nothing is left to run
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();  // a packaged task: what it raises goes to its future
  }
}
