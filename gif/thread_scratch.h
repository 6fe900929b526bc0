// Scratch memory a codec reuses between the calls of one thread: fresh pages cost more than
// coding a small frame.
#pragma once

#include <memory>

// Borrows this thread's scratch of type T, or makes a new one (value-initialised) while it is
// borrowed already: a call nested in another, from a progress handler. Keep() gives it back for
// the thread's next call; scratch that is not given back (an exception passed, leaving it in no
// known state) is freed.
template <class T>
class TThreadScratch {
 public:
  TThreadScratch() : held_(std::move(spare_)) {
    if (!held_) held_ = std::make_unique<T>();
  }
  TThreadScratch(const TThreadScratch&) = delete;
  TThreadScratch& operator=(const TThreadScratch&) = delete;

  T& operator*() const { return *held_; }
  T* operator->() const { return held_.get(); }
  void Keep() {
    if (!spare_) spare_ = std::move(held_);
  }

 private:
  static inline thread_local std::unique_ptr<T> spare_;
  std::unique_ptr<T> held_;
};
