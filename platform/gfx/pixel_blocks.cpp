#include "platform/gfx/pixel_blocks.h"

#include <iterator>
#include <map>
#include <mutex>

namespace pixel_blocks {
namespace {

// Every pooled block starts with this header, which records the block's real size: a kept block
// may serve a smaller request and must be known at its full size when it comes back. 64 bytes
// keep the pixels on a cache line's start.
constexpr size_t kHeaderBytes = 64;
constexpr std::align_val_t kAlignment{64};
// A kept block serves a request of at least two thirds of its size: a canvas-sized block is not
// spent on a small frame.
constexpr size_t kMinShareNumerator = 2, kMinShareDenominator = 3;

struct THeader {
  size_t Bytes;  // usable bytes after the header
};

class TPool {
 public:
  void* Take(size_t bytes) {
    {
      const std::lock_guard lock(mutex_);
      const auto it = free_.lower_bound(bytes);
      if (it != free_.end() && it->first / kMinShareDenominator * kMinShareNumerator <= bytes) {
        void* block = it->second;
        kept_ -= it->first;
        free_.erase(it);
        ++reused_;
        return block;
      }
      ++fresh_;
    }
    if (bytes > SIZE_MAX - kHeaderBytes) throw std::bad_alloc();
    auto* raw = static_cast<uint8_t*>(::operator new(kHeaderBytes + bytes, kAlignment));
    ::new (raw) THeader{bytes};
    return raw + kHeaderBytes;
  }

  void Give(void* block) noexcept {
    uint8_t* raw = static_cast<uint8_t*>(block) - kHeaderBytes;
    const size_t bytes = reinterpret_cast<THeader*>(raw)->Bytes;
    {
      const std::lock_guard lock(mutex_);
      if (kept_ + bytes <= capacity_) {
        try {
          free_.emplace(bytes, block);
          kept_ += bytes;
          return;
        } catch (...) {  // no memory for the entry: the block goes back instead
        }
      }
    }
    ::operator delete(raw, kAlignment);
  }

  TStats Stats() {
    const std::lock_guard lock(mutex_);
    return {reused_, fresh_, kept_, free_.size()};
  }

  void SetCapacity(size_t bytes) {
    std::multimap<size_t, void*> released;
    {
      const std::lock_guard lock(mutex_);
      capacity_ = bytes;
      // The largest go first: what is kept then serves the most requests.
      while (kept_ > capacity_) {
        const auto last = std::prev(free_.end());
        kept_ -= last->first;
        released.insert(free_.extract(last));
      }
    }
    for (const auto& [size, block] : released)
      ::operator delete(static_cast<uint8_t*>(block) - kHeaderBytes, kAlignment);
  }

 private:
  std::mutex mutex_;
  std::multimap<size_t, void*> free_;  // by usable size
  size_t kept_ = 0;
  size_t capacity_ = kDefaultCapacity;
  uint64_t reused_ = 0, fresh_ = 0;
};

// Never destroyed: bitmaps in static storage give their blocks back during exit, after a
// destroyed pool could take them. What it keeps at exit stays reachable from here.
TPool& Pool() {
  static TPool* const pool = new TPool;
  return *pool;
}

}  // namespace

void* Take(size_t bytes) {
  return Pool().Take(bytes);
}
void Give(void* block, size_t) noexcept {
  Pool().Give(block);
}
TStats Stats() {
  return Pool().Stats();
}
void SetCapacity(size_t bytes) {
  Pool().SetCapacity(bytes);
}

}  // namespace pixel_blocks
