// The raw volume for the table reader. A drive is opened as "\\.\C:", read
// only; its geometry and the table's own record come from the two NTFS control
// codes. Where the volume does not support them (Wine answers "not supported"
// for a drive mapped to an image), the same values come from the boot sector
// and record 0 is read where the boot sector puts it, as on Linux. An image
// file given directly is always read that way: the control codes would
// describe the volume that holds the file.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/platform.h"
#include "platform/win/drive_root.h"
#include "platform/win/handles.h"
#include "platform/win/volume_info.h"
#include "platform/win/wide.h"
#include "scan/mft/boot_sector.h"
#include "scan/mft/volume_source.h"
#include "util/path.h"

namespace tallowmere::platform {
namespace {

// Raw volumes are read in whole sectors; 4096 bytes is a whole number of
// sectors of 512 and of 4096 bytes alike.
constexpr std::size_t kSectorMultiple = 4096;
constexpr DWORD kFileRecordOutput = 65536;
constexpr std::size_t kFileRecordHead = 12;  // the output's FileReferenceNumber and FileRecordLength

bool is_device_path(std::string_view path) { return path.starts_with("\\\\.\\"); }

bool not_supported(DWORD error) { return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION; }

mft::ReadResult read_at_handle(HANDLE handle, std::uint64_t offset, std::uint8_t* buffer, std::size_t length) {
  if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return {0, mft::ReadFailure::seek};
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(length, 0x40000000));
  DWORD done = 0;
  if (::ReadFile(handle, buffer, asked, &done, &at)) return {done, mft::ReadFailure::none};
  const DWORD error = ::GetLastError();
  if (error == ERROR_HANDLE_EOF) return {0, mft::ReadFailure::none};
  if (error == ERROR_NEGATIVE_SEEK || error == ERROR_SEEK) return {0, mft::ReadFailure::seek};
  return {0, mft::ReadFailure::read};
}

// `length` bytes at `offset`, read in whole sectors; nullopt on a failure or an early end.
std::optional<std::vector<std::uint8_t>> read_bytes(HANDLE handle, std::uint64_t offset, std::size_t length) {
  const std::size_t whole = (length + kSectorMultiple - 1) / kSectorMultiple * kSectorMultiple;
  std::vector<std::uint8_t> bytes(whole);
  std::size_t filled = 0;
  while (filled < length) {
    const mft::ReadResult read = read_at_handle(handle, offset + filled, bytes.data() + filled, whole - filled);
    if (read.failure != mft::ReadFailure::none || read.bytes == 0) return std::nullopt;
    filled += read.bytes;
  }
  bytes.resize(length);
  return bytes;
}

std::optional<mft::VolumeGeometry> boot_sector_geometry(HANDLE handle) {
  auto sector = read_bytes(handle, 0, mft::kBootSectorSize);
  if (!sector) return std::nullopt;
  return mft::decode_boot_sector(sector->data(), sector->size());
}

class WindowsVolume final : public mft::VolumeSource {
 public:
  WindowsVolume(OwnedHandle handle, bool ask_file_system) : handle_(std::move(handle)) {
    if (ask_file_system) {
      NTFS_VOLUME_DATA_BUFFER data{};
      DWORD returned = 0;
      if (::DeviceIoControl(native(handle_), FSCTL_GET_NTFS_VOLUME_DATA, nullptr, 0, &data, sizeof data, &returned,
                            nullptr)) {
        geometry_ = mft::VolumeGeometry{data.BytesPerCluster, data.BytesPerFileRecordSegment,
                                        static_cast<std::uint64_t>(data.MftStartLcn.QuadPart) * data.BytesPerCluster};
        asks_file_system_ = true;
        return;
      }
      if (!not_supported(::GetLastError())) return;  // a real failure: the reader reports it
    }
    geometry_ = boot_sector_geometry(native(handle_));
  }

  std::optional<mft::VolumeGeometry> geometry() override { return geometry_; }

  std::optional<std::vector<std::uint8_t>> table_record() override {
    if (!geometry_) return std::nullopt;
    if (asks_file_system_) {
      NTFS_FILE_RECORD_INPUT_BUFFER input{};
      input.FileReferenceNumber.QuadPart = 0;
      std::vector<std::uint8_t> output(kFileRecordOutput, 0);
      DWORD returned = 0;
      if (::DeviceIoControl(native(handle_), FSCTL_GET_NTFS_FILE_RECORD, &input, sizeof input, output.data(),
                            kFileRecordOutput, &returned, nullptr)) {
        std::uint32_t length = 0;
        std::memcpy(&length, output.data() + 8, sizeof length);
        // A length the output cannot hold is not read past the buffer.
        if (returned < kFileRecordHead || length > returned - kFileRecordHead) return std::nullopt;
        return std::vector<std::uint8_t>(output.begin() + kFileRecordHead, output.begin() + kFileRecordHead + length);
      }
      if (!not_supported(::GetLastError())) return std::nullopt;
    }
    if (geometry_->bytes_per_record > mft::kMaxFileRecordSize) return std::nullopt;
    return read_bytes(native(handle_), geometry_->mft_offset, geometry_->bytes_per_record);
  }

  mft::ReadResult read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) override {
    return read_at_handle(native(handle_), offset, buffer, length);
  }

 private:
  OwnedHandle handle_;
  std::optional<mft::VolumeGeometry> geometry_;
  bool asks_file_system_ = false;  // the control codes answered
};

// Read only (the table reader never writes), shared with everyone who reads and writes the volume.
OwnedHandle open_for_reading(const std::wstring& path) {
  return own(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool is_regular_file(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(system_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool is_volume_file(const std::string& path) { return is_device_path(path) || is_regular_file(path); }

bool is_ntfs_volume(const std::string& path) {
  const std::string target = trim_trailing_separators(path);
  if (is_volume_file(target)) {
    const OwnedHandle handle = open_for_reading(system_path(target));
    return is_open(handle) && boot_sector_geometry(native(handle)).has_value();
  }
  // Only a drive's root: a folder below it is walked, never read as the whole volume.
  const auto root = drive_root(target);
  return root && is_ntfs_file_system(volume_facts(*root).file_system);
}

std::unique_ptr<mft::VolumeSource> open_volume(const std::string& root) {
  const std::string target = trim_trailing_separators(root);
  std::wstring path;
  bool device = true;
  if (auto drive = drive_root(target)) {
    path = L"\\\\.\\" + drive->substr(0, 2);
  } else if (is_device_path(target)) {
    path = to_wide(target);
  } else if (is_regular_file(target)) {
    path = system_path(target);
    device = false;
  } else {
    return nullptr;
  }
  OwnedHandle handle = open_for_reading(path);
  if (!is_open(handle)) return nullptr;
  return std::make_unique<WindowsVolume>(std::move(handle), device);
}

}  // namespace tallowmere::platform
