#pragma once
// Decoding of a non-resident attribute's data-run list. Plain structs only
// (no <expected>): the fuzz targets build this with clang.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tallowmere::mft {

struct DataRun {
  std::uint64_t start_cluster = 0;
  std::uint64_t clusters = 0;
};

// The runs that hold data, in list order. Sparse runs (no offset field) are
// skipped without moving the running start; runs that would start before the
// volume or have no length are dropped. The list ends at a 0 header, a header
// without a length field, a field wider than 8 bytes, or a run that would pass
// the end of `length` bytes.
std::vector<DataRun> decode_data_runs(const std::uint8_t* list, std::size_t length);

}  // namespace tallowmere::mft
