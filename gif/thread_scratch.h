// Scratch memory a codec reuses between the calls of one thread: fresh pages cost more than
// coding a small frame.
#pragma once

#include <pthread.h>

#include <memory>
#include <system_error>

// Borrows this thread's scratch of type T, or makes a new one (value-initialised) while it is
// borrowed already: a call nested in another, from a progress handler. Keep() gives it back for
// the thread's next call; scratch that is not given back (an exception passed, leaving it in no
// known state) is freed.
//
// The thread's spare lives in a key of the threads library, whose destructor frees it when the
// thread ends. Not in a `thread_local` object: with mingw-w64's emulated thread-local storage,
// a thread's `thread_local` block can be freed before the destructors of the objects in it run,
// which then free whatever the freed memory has become.
template <class T>
class TThreadScratch {
 public:
  TThreadScratch() : held_(static_cast<T*>(pthread_getspecific(Key()))) {
    if (held_)
      pthread_setspecific(Key(), nullptr);
    else
      held_ = std::make_unique<T>();
  }
  TThreadScratch(const TThreadScratch&) = delete;
  TThreadScratch& operator=(const TThreadScratch&) = delete;

  T& operator*() const { return *held_; }
  T* operator->() const { return held_.get(); }
  void Keep() {
    if (pthread_getspecific(Key()) == nullptr && pthread_setspecific(Key(), held_.get()) == 0)
      held_.release();
  }

 private:
  static void Free(void* spare) { delete static_cast<T*>(spare); }
  static pthread_key_t Key() {
    static const pthread_key_t key = [] {
      pthread_key_t made;
      if (const int error = pthread_key_create(&made, Free); error != 0)
        throw std::system_error(error, std::generic_category(), "pthread_key_create");
      return made;
    }();
    return key;
  }

  std::unique_ptr<T> held_;
};
