#pragma once
// The geometry an NTFS boot sector states, decoded from its bytes alone. Used
// where the volume is read raw (Linux) and to check a device or image is NTFS.
// Plain results only (no <expected>): the fuzz targets build this with clang.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "scan/mft/volume_source.h"

namespace tallowmere::mft {

inline constexpr std::size_t kBootSectorSize = 512;

// The geometry of the first `length` bytes of a volume, or nullopt when they
// are not an NTFS boot sector whose numbers can describe a readable volume.
std::optional<VolumeGeometry> decode_boot_sector(const std::uint8_t* sector, std::size_t length);

}  // namespace tallowmere::mft
