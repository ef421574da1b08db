#pragma once
// A raw NTFS volume as the table reader sees it: opened once, then asked for
// its geometry, for the table's own record, and for bytes at positions. Windows answers from
// its volume calls, Linux from the boot sector; both fill the same geometry.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tallowmere::mft {

// The largest file record the reader accepts: what the 64 KiB output of Windows' file-record call
// holds after its 12-byte head (reference, length).
inline constexpr std::size_t kMaxFileRecordSize = 65536 - 12;

// What the reader needs to know of a volume before reading its table.
struct VolumeGeometry {
  std::uint32_t bytes_per_cluster = 0;
  std::uint32_t bytes_per_record = 0;   // one file record segment
  std::uint64_t mft_offset = 0;         // bytes from the volume's beginning to record 0
  bool operator==(const VolumeGeometry&) const = default;
};

enum class ReadFailure { none, seek, read };

struct ReadResult {
  std::size_t bytes = 0;  // 0 without a failure: the volume ended
  ReadFailure failure = ReadFailure::none;
};

class VolumeSource {
 public:
  virtual ~VolumeSource() = default;
  // The volume's geometry; nullopt when it cannot be had (not NTFS, a failed call).
  virtual std::optional<VolumeGeometry> geometry() = 0;
  // The table's own file record (record 0) as stored, fix-ups not applied; nullopt when it cannot be read.
  virtual std::optional<std::vector<std::uint8_t>> table_record() = 0;
  // Reads up to `length` bytes at `offset` from the volume's beginning.
  virtual ReadResult read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) = 0;
};

}  // namespace tallowmere::mft
