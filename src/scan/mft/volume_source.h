#pragma once
// A raw NTFS volume as the table reader sees it: opened once, then asked for
// its geometry, for record 0, and for bytes at positions. Windows answers from
// its volume calls, Linux from the boot sector; both fill the same geometry.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tallowmere::mft {

// FSCTL_GET_NTFS_FILE_RECORD's output: reference (u64), record length (u32), record.
inline constexpr std::size_t kFileRecordOutputSize = 65536;
inline constexpr std::size_t kFileRecordHead = 12;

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
  // Fills `out` with the file-record output for record `reference`.
  virtual bool file_record(std::uint64_t reference, std::span<std::uint8_t, kFileRecordOutputSize> out) = 0;
  // Reads up to `length` bytes at `offset` from the volume's beginning.
  virtual ReadResult read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) = 0;
};

}  // namespace tallowmere::mft
