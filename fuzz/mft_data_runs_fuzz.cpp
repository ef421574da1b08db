// libFuzzer target: a data-run list of any bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/mft/data_runs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> list(data, data + size);
  for (const auto& run : tallowmere::mft::decode_data_runs(list.data(), list.size()))
    if (run.clusters == 0 || static_cast<std::int64_t>(run.start_cluster) < 0) __builtin_trap();
  return 0;
}
