#pragma once
// Memory for the scan's big flat arrays (entries, names, the tree's lookups).
// A block of at least kLargeBlockMin bytes is laid out in whole 2 MiB blocks and
// asks for huge pages where the system gives them on request: its first touch
// then faults once per 2 MiB instead of once per 4 KiB. On virtual machines a
// page fault can cost more than the scan's own work on that page.

#include <cstddef>

namespace tallowmere::platform {

inline constexpr std::size_t kLargeBlock = std::size_t{2} << 20;
inline constexpr std::size_t kLargeBlockMin = kLargeBlock / 2;

// nullptr when the memory is not there. Aligned for any fundamental type.
void* allocate_large(std::size_t bytes);
// `bytes` as given to allocate_large.
void release_large(void* block, std::size_t bytes) noexcept;

}  // namespace tallowmere::platform
