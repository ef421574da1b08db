#pragma once
// A raw NTFS volume as the table reader sees it: opened once, then asked for
// its geometry, for record 0, and for bytes at positions. Shaped after the
// Windows calls (volume data, file record, seek + read) so both platforms fit.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tallowmere::mft {

// FSCTL_GET_NTFS_VOLUME_DATA's output is 96 bytes; the reader uses two fields.
inline constexpr std::size_t kVolumeDataSize = 96;
// FSCTL_GET_NTFS_FILE_RECORD's output: reference (u64), record length (u32), record.
inline constexpr std::size_t kFileRecordOutputSize = 65536;
inline constexpr std::size_t kFileRecordHead = 12;

enum class ReadFailure { none, seek, read };

struct ReadResult {
  std::size_t bytes = 0;  // 0 without a failure: the volume ended
  ReadFailure failure = ReadFailure::none;
};

class VolumeSource {
 public:
  virtual ~VolumeSource() = default;
  // Fills the 96-byte volume data (BytesPerCluster at 44, BytesPerFileRecordSegment at 48).
  virtual bool volume_data(std::span<std::uint8_t, kVolumeDataSize> out) = 0;
  // Fills `out` with the file-record output for record `reference`.
  virtual bool file_record(std::uint64_t reference, std::span<std::uint8_t, kFileRecordOutputSize> out) = 0;
  // Reads up to `length` bytes at `offset` from the volume's beginning.
  virtual ReadResult read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) = 0;
};

}  // namespace tallowmere::mft
