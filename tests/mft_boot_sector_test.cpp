// The NTFS boot sector's numbers as mkntfs and Windows write them, and the
// values a damaged or hostile sector may hold instead.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "scan/mft/boot_sector.h"

namespace tallowmere {
namespace {

// The defaults describe a common volume: 512-byte sectors, 8 per cluster (4096-byte clusters),
// 1024-byte records and the MFT at cluster 4; each case overrides only the fields it tests.
struct Fields {
  std::uint16_t sector_size = 512;
  std::uint8_t sectors_per_cluster = 8;
  std::uint8_t clusters_per_record = 0xF6;  // -10: records of 2^10 bytes
  std::uint64_t mft_cluster = 4;
  const char* oem = "NTFS    ";
};

// Each field is placed at its fixed boot sector offset: OEM name at 3, sector size at 11, sectors
// per cluster at 13, MFT cluster at 48 and clusters per record at 64. Every other byte stays zero.
std::vector<std::uint8_t> boot_sector(const Fields& f) {
  std::vector<std::uint8_t> sector(mft::kBootSectorSize, 0);
  std::memcpy(sector.data() + 3, f.oem, 8);
  std::memcpy(sector.data() + 11, &f.sector_size, 2);
  sector[13] = f.sectors_per_cluster;
  std::memcpy(sector.data() + 48, &f.mft_cluster, 8);
  sector[64] = f.clusters_per_record;
  return sector;
}

// Expected geometry reads as cluster bytes, record bytes and MFT byte offset. A
// sectors-per-cluster byte of 0xF8 is −8, so 2^8 × 4096 = 1 MiB clusters with the MFT at 2 MiB.
// 0xED gives 2^19 × 4096 = 2^31, the largest allowed, while 0xEC reaches 2^32 and is refused. An
// MFT cluster of 2^53 times 4096 needs 2^65, which overflows.
TEST(MftBootSector, DecodesTheGeometryOrRefusesTheSector) {
  using G = mft::VolumeGeometry;
  struct Case {
    const char* what;
    Fields fields;
    std::optional<G> expected;
  };
  const Case cases[] = {
      {"mkntfs defaults", {}, G{4096, 1024, 4 * 4096}},
      {"4 KiB sectors, one per cluster", {.sector_size = 4096, .sectors_per_cluster = 1}, G{4096, 1024, 4 * 4096}},
      {"largest plain count", {.sectors_per_cluster = 0x80}, G{65536, 1024, 4 * 65536}},
      {"power-of-two count: 2^8 sectors", {.sector_size = 4096, .sectors_per_cluster = 0xF8, .mft_cluster = 2},
       G{1 << 20, 1024, 2 << 20}},
      {"largest cluster accepted", {.sector_size = 4096, .sectors_per_cluster = 0xED, .mft_cluster = 1},
       G{1u << 31, 1024, 1u << 31}},
      {"records as a count of clusters", {.sectors_per_cluster = 2, .clusters_per_record = 4}, G{1024, 4096, 4 * 1024}},
      {"records of 4 KiB by size", {.clusters_per_record = 0xF4}, G{4096, 4096, 4 * 4096}},
      {"MFT at cluster 0", {.mft_cluster = 0}, G{4096, 1024, 0}},

      {"not NTFS", {.oem = "MSDOS5.0"}, std::nullopt},
      {"sector size 0", {.sector_size = 0}, std::nullopt},
      {"sector size below 256", {.sector_size = 128}, std::nullopt},
      {"sector size not a power of two", {.sector_size = 768}, std::nullopt},
      {"sector size above 4096", {.sector_size = 8192}, std::nullopt},
      {"no sectors per cluster", {.sectors_per_cluster = 0}, std::nullopt},
      {"plain count not a power of two", {.sectors_per_cluster = 3}, std::nullopt},
      {"power-of-two form past 2^31", {.sectors_per_cluster = 0x81}, std::nullopt},
      {"power-of-two form of exactly 2^32", {.sectors_per_cluster = 0xE0}, std::nullopt},
      {"cluster above 2 GiB", {.sector_size = 4096, .sectors_per_cluster = 0xEC}, std::nullopt},
      {"zero clusters per record", {.clusters_per_record = 0}, std::nullopt},
      {"record smaller than its header", {.clusters_per_record = 0xFC}, std::nullopt},  // -4: 16 bytes
      {"record of 2^32 bytes", {.clusters_per_record = 0xE0}, std::nullopt},             // -32
      {"most negative clusters per record", {.clusters_per_record = 0x80}, std::nullopt},  // -128
      {"MFT position overflows 64 bits", {.mft_cluster = std::uint64_t{1} << 53}, std::nullopt},
  };
  // Each case builds its sector, decodes it, and names itself on a mismatch.
  for (const auto& c : cases) {
    const auto sector = boot_sector(c.fields);
    EXPECT_EQ(mft::decode_boot_sector(sector.data(), sector.size()), c.expected) << c.what;
  }
}

// The untouched default sector decodes. With one byte fewer the same data is refused, so the
// length is checked before any field.
TEST(MftBootSector, RefusesFewerBytesThanASector) {
  const auto sector = boot_sector({});
  ASSERT_TRUE(mft::decode_boot_sector(sector.data(), sector.size()));
  EXPECT_FALSE(mft::decode_boot_sector(sector.data(), sector.size() - 1));
}

}  // namespace
}  // namespace tallowmere
