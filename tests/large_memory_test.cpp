// Blocks for the scan's big arrays: every size gives memory that can be written
// end to end and handed back, and a size nothing can hold is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "platform/large_memory.h"
#include "scan/entry.h"
#include "util/large_array.h"

namespace tallowmere {
namespace {

using platform::kLargeBlock;
using platform::kLargeBlockMin;

TEST(LargeMemory, EverySizeIsWritableEndToEndAndAligned) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kLargeBlockMin - 1, kLargeBlockMin, kLargeBlock - 1,
                                 kLargeBlock, kLargeBlock + 1, 3 * kLargeBlock + 12345}) {
    void* block = platform::allocate_large(size);
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u) << size;
    if (size > 0) {
      auto* bytes = static_cast<unsigned char*>(block);
      std::memset(bytes, 0xA5, size);
      EXPECT_EQ(bytes[0], 0xA5);
      EXPECT_EQ(bytes[size - 1], 0xA5);
    }
    platform::release_large(block, size);
  }
  platform::release_large(nullptr, kLargeBlock);  // nothing to hand back is fine
}

TEST(LargeMemory, ASizeNothingCanHoldIsRefused) {
  EXPECT_EQ(platform::allocate_large(std::numeric_limits<std::size_t>::max() - 16), nullptr);
  EXPECT_THROW(LargeAllocator<std::uint64_t>().allocate(std::numeric_limits<std::size_t>::max() / 4),
               std::bad_array_new_length);
  EXPECT_THROW(LargeAllocator<char>().allocate(std::numeric_limits<std::size_t>::max() - 16), std::bad_alloc);
}

TEST(LargeMemory, ArraysStartAsTheirTypeSaysAndVectorsKeepWhatTheyHoldAcrossGrowth) {
  // Entries start zeroed by their own initializers, as the list relies on for unused slots.
  const auto entries = make_large_array_for_overwrite<ScanEntry>(EntryList::kEntryChunk);
  EXPECT_EQ(entries[0].packed, 0u);
  EXPECT_EQ(entries[EntryList::kEntryChunk - 1].id, 0u);

  LargeVector<std::uint32_t> values;
  for (std::uint32_t i = 0; i < 1'000'000; ++i) values.push_back(i);  // crosses both thresholds while growing
  for (std::uint32_t i = 0; i < values.size(); i += 9973) ASSERT_EQ(values[i], i);
  EXPECT_EQ(values.back(), 999'999u);
}

}  // namespace
}  // namespace tallowmere
