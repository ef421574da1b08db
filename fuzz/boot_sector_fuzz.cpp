// libFuzzer target: any bytes as the first sector of a volume.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/mft/boot_sector.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so that any read past the input is a heap overflow the sanitizer sees.
  std::vector<std::uint8_t> sector(data, data + size);
  const auto geometry = tallowmere::mft::decode_boot_sector(sector.data(), sector.size());
  // What the reader relies on when a sector is accepted.
  if (geometry && (geometry->bytes_per_cluster == 0 || geometry->bytes_per_record < 24 ||
                   geometry->mft_offset % geometry->bytes_per_cluster != 0))
    __builtin_trap();
  return 0;
}
