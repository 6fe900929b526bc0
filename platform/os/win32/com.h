// COM for the Win32 services that need it (the shell, the imaging component): the apartment of
// the calling thread and owned interface pointers.
#pragma once

#include <utility>

#include <objbase.h>
#include "platform/os/win32/windows_api.h"

// Enters a single-threaded apartment on the calling thread once, as the shell asks of its
// callers, and leaves it when the thread ends. A thread already in another apartment stays there.
void EnsureComApartment();

// Owns one reference to a COM interface.
template <typename T>
class TComPtr {
 public:
  TComPtr() = default;
  ~TComPtr() { Reset(); }
  TComPtr(TComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  TComPtr& operator=(TComPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  TComPtr(const TComPtr&) = delete;
  TComPtr& operator=(const TComPtr&) = delete;

  T* operator->() const { return p_; }
  T* Get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For the calls that hand out a new reference: releases the old one first.
  T** Receive() {
    Reset();
    return &p_;
  }
  void Reset() {
    if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
  }

 private:
  T* p_ = nullptr;
};
