#pragma once
// Containers over platform::allocate_large, for the scan's arrays that grow
// with the drive: a vector, and a fixed array left default-initialized.

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "platform/large_memory.h"

namespace tallowmere {

template <class T>
struct LargeAllocator {
  using value_type = T;

  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    void* block = platform::allocate_large(count * sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t count) noexcept { platform::release_large(block, count * sizeof(T)); }

  friend bool operator==(const LargeAllocator&, const LargeAllocator&) = default;
};

template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

template <class T>
struct LargeArrayRelease {
  std::size_t count = 0;
  void operator()(T* items) const noexcept {
    std::destroy_n(items, count);
    LargeAllocator<T>().deallocate(items, count);
  }
};

template <class T>
using LargeArray = std::unique_ptr<T[], LargeArrayRelease<T>>;

// `count` default-initialized items, as std::make_unique_for_overwrite makes them.
template <class T>
LargeArray<T> make_large_array_for_overwrite(std::size_t count) {
  T* items = LargeAllocator<T>().allocate(count);
  std::uninitialized_default_construct_n(items, count);
  return LargeArray<T>(items, LargeArrayRelease<T>{count});
}

}  // namespace tallowmere
