// Large pixel blocks kept for reuse. Frame bitmaps, composed canvases and the scratch bitmaps of
// a view come and go with every frame, pass and picture; the C library hands large freed blocks
// back to the system, and touching a fresh page costs more than decoding the pixels on it. Blocks
// given back here stay mapped, and the next block of about the same size takes one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace pixel_blocks {

// Blocks smaller than this come from the C library as they are: a small block sits among
// others, and the pool's bookkeeping would cost more than it saves.
inline constexpr size_t kMinPooledBytes = size_t{4} << 10;
// The bytes of free blocks kept by default; a block given back beyond it goes to the system.
inline constexpr size_t kDefaultCapacity = size_t{64} << 20;

// A block of at least `bytes` (kMinPooledBytes or more), its contents undefined: a kept one
// when one is close enough in size, else a fresh one. Throws std::bad_alloc.
void* Take(size_t bytes);
// Gives back a block from Take; `bytes` is the size asked for.
void Give(void* block, size_t bytes) noexcept;

struct TStats {
  uint64_t Reused = 0;  // Take calls answered with a kept block
  uint64_t Fresh = 0;   // Take calls answered with a new block
  size_t KeptBytes = 0;
  size_t KeptBlocks = 0;
};
TStats Stats();
// Sets how many bytes of free blocks are kept (0 keeps none) and frees those beyond it.
void SetCapacity(size_t bytes);

}  // namespace pixel_blocks

// Allocates like std::allocator, but leaves elements made without a value uninitialised, and
// takes blocks of kMinPooledBytes or more from the pixel block pool.
template <typename T>
struct TPixelAllocator {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = TPixelAllocator<U>;
  };
  TPixelAllocator() = default;
  template <typename U>
  TPixelAllocator(const TPixelAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = n * sizeof(T);
    if (bytes < pixel_blocks::kMinPooledBytes) return std::allocator<T>().allocate(n);
    return static_cast<T*>(pixel_blocks::Take(bytes));
  }
  void deallocate(T* p, size_t n) noexcept {
    const size_t bytes = n * sizeof(T);
    if (bytes < pixel_blocks::kMinPooledBytes)
      std::allocator<T>().deallocate(p, n);
    else
      pixel_blocks::Give(p, bytes);
  }
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    std::construct_at(p, std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const TPixelAllocator<U>&) const noexcept {
    return true;
  }
};
