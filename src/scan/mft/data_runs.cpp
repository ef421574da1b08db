#include "scan/mft/data_runs.h"

namespace tallowmere::mft {

std::vector<DataRun> decode_data_runs(const std::uint8_t* list, std::size_t length) {
  std::vector<DataRun> runs;
  std::int64_t start = 0;
  std::size_t pos = 0;
  while (pos < length) {
    const std::uint8_t header = list[pos];
    const std::size_t length_size = header & 0x0F;
    const std::size_t offset_size = header >> 4;
    // Wider fields cannot be held in 64 bits; no real volume writes them.
    if (header == 0 || length_size == 0 || length_size > 8 || offset_size > 8) break;
    if (1 + length_size + offset_size > length - pos) break;
    ++pos;
    std::uint64_t clusters = 0;
    for (std::size_t i = 0; i < length_size; ++i) clusters |= static_cast<std::uint64_t>(list[pos + i]) << (8 * i);
    pos += length_size;
    if (offset_size == 0) continue;  // sparse: nothing on disk
    std::uint64_t delta = 0;
    for (std::size_t i = 0; i < offset_size; ++i) delta |= static_cast<std::uint64_t>(list[pos + i]) << (8 * i);
    if (offset_size < 8 && (list[pos + offset_size - 1] & 0x80)) delta |= ~std::uint64_t{0} << (8 * offset_size);
    pos += offset_size;
    // Wrapping arithmetic: a corrupt list must not be undefined behaviour.
    start = static_cast<std::int64_t>(static_cast<std::uint64_t>(start) + delta);
    if (start >= 0 && clusters != 0) runs.push_back({static_cast<std::uint64_t>(start), clusters});
  }
  return runs;
}

}  // namespace tallowmere::mft
