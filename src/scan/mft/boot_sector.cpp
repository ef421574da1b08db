#include "scan/mft/boot_sector.h"

#include <cstring>

#include "scan/mft/record.h"

namespace tallowmere::mft {
namespace {

constexpr std::uint64_t kMaxClusterSize = std::uint64_t{1} << 31;

bool is_power_of_two(std::uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Sectors per cluster: a plain count up to 128, above that 2^(256 - value)
// (how 4 KiB sectors reach clusters of 1 MiB and more). 0 when invalid.
std::uint64_t sectors_per_cluster(std::uint8_t encoded) {
  if (encoded <= 0x80) return is_power_of_two(encoded) ? encoded : 0;
  const unsigned shift = 256u - encoded;
  return shift < 32 ? std::uint64_t{1} << shift : 0;
}

// Bytes per file record: a count of clusters when positive, else 2^(-value) bytes. 0 when invalid.
std::uint64_t record_size(std::int8_t encoded, std::uint64_t cluster) {
  if (encoded > 0) return cluster * static_cast<std::uint64_t>(encoded);
  const unsigned shift = static_cast<unsigned>(-static_cast<int>(encoded));
  return shift < 32 ? std::uint64_t{1} << shift : 0;
}

}  // namespace

std::optional<VolumeGeometry> decode_boot_sector(const std::uint8_t* sector, std::size_t length) {
  if (length < kBootSectorSize || std::memcmp(sector + 3, "NTFS    ", 8) != 0) return std::nullopt;
  const std::uint64_t sector_size = read_u16(sector + 11);
  if (sector_size < 256 || sector_size > 4096 || !is_power_of_two(sector_size)) return std::nullopt;
  const std::uint64_t cluster = sector_size * sectors_per_cluster(sector[13]);
  if (cluster == 0 || cluster > kMaxClusterSize) return std::nullopt;
  const std::uint64_t record = record_size(static_cast<std::int8_t>(sector[64]), cluster);
  if (record < kRecordHeaderSize || record > UINT32_MAX) return std::nullopt;
  std::uint64_t mft_offset = 0;
  if (__builtin_mul_overflow(read_u64(sector + 48), cluster, &mft_offset)) return std::nullopt;
  return VolumeGeometry{static_cast<std::uint32_t>(cluster), static_cast<std::uint32_t>(record), mft_offset};
}

}  // namespace tallowmere::mft
