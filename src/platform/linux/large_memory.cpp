// Large blocks are mapped on a 2 MiB boundary and advised to use transparent
// huge pages (where they are set to "madvise", the common default, nothing else
// gives them); the advice is only a hint, and plain pages serve when refused.
#include "platform/large_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace tallowmere::platform {
namespace {

std::size_t whole_blocks(std::size_t bytes) { return (bytes + kLargeBlock - 1) / kLargeBlock * kLargeBlock; }

}  // namespace

void* allocate_large(std::size_t bytes) {
  if (bytes < kLargeBlockMin) return ::operator new(bytes, std::nothrow);
  if (bytes > SIZE_MAX - 2 * kLargeBlock) return nullptr;
  const std::size_t size = whole_blocks(bytes);
  // One block more than needed, so the start can move to a block boundary; both ends go back.
  void* mapped = ::mmap(nullptr, size + kLargeBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kLargeBlock - 1) / kLargeBlock * kLargeBlock;
  const std::uintptr_t end = start + size + kLargeBlock;
  if (aligned > start) ::munmap(mapped, aligned - start);
  if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void release_large(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes < kLargeBlockMin) {
    ::operator delete(block);
    return;
  }
  ::munmap(block, whole_blocks(bytes));
}

}  // namespace tallowmere::platform
