// Raw NTFS volumes on Linux: the mount's source device (or the device or
// image given) opened read-only; its geometry is taken from the boot sector.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/mountinfo.h"
#include "platform/linux/unique_fd.h"
#include "platform/linux/ntfs_mount.h"
#include "platform/platform.h"
#include "scan/mft/boot_sector.h"
#include "scan/mft/volume_source.h"
#include "util/path.h"

namespace tallowmere::platform {
namespace {

// Fills `length` bytes at `offset`; false on a failure or an early end.
bool read_exact(int fd, std::uint64_t offset, std::uint8_t* buffer, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    if (offset + done > static_cast<std::uint64_t>(LLONG_MAX)) return false;
    const ssize_t n = ::pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<mft::VolumeGeometry> geometry_of_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::uint8_t boot[mft::kBootSectorSize];
  if (fd.get() < 0 || !read_exact(fd.get(), 0, boot, sizeof boot)) return std::nullopt;
  return mft::decode_boot_sector(boot, sizeof boot);
}

class LinuxVolume final : public mft::VolumeSource {
 public:
  explicit LinuxVolume(int fd) : fd_(fd) {
    std::uint8_t boot[mft::kBootSectorSize];
    if (read_exact(fd, 0, boot, sizeof boot)) geometry_ = mft::decode_boot_sector(boot, sizeof boot);
  }

  std::optional<mft::VolumeGeometry> geometry() override { return geometry_; }

  std::optional<std::vector<std::uint8_t>> table_record() override {
    // Record 0 lies where the boot sector says.
    if (!geometry_ || geometry_->bytes_per_record > mft::kMaxFileRecordSize) return std::nullopt;
    std::vector<std::uint8_t> record(geometry_->bytes_per_record);
    if (!read_exact(fd_.get(), geometry_->mft_offset, record.data(), record.size())) return std::nullopt;
    return record;
  }

  mft::ReadResult read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) override {
    if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return {0, mft::ReadFailure::seek};
    for (;;) {
      const ssize_t n = ::pread(fd_.get(), buffer, length, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return {0, errno == EINVAL ? mft::ReadFailure::seek : mft::ReadFailure::read};
      return {static_cast<std::size_t>(n), mft::ReadFailure::none};
    }
  }

 private:
  UniqueFd fd_;
  std::optional<mft::VolumeGeometry> geometry_;
};

// The mount whose root is exactly `path`, the last one when mounted over.
std::optional<linux_mounts::MountLine> mount_at(const std::string& path) {
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(path, ec);
  if (ec) return std::nullopt;
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream text;
  text << in.rdbuf();
  std::optional<linux_mounts::MountLine> found;
  for (auto& mount : linux_mounts::parse_mountinfo(text.str()))
    if (mount.mount_point == canonical.string()) found = std::move(mount);
  return found;
}

// udev's record of a device ("major:minor") names its file system type.
bool udev_says_ntfs(const std::string& device) {
  std::ifstream in("/run/udev/data/b" + device);
  for (std::string line; std::getline(in, line);)
    if (line == "E:ID_FS_TYPE=ntfs") return true;
  return false;
}

bool is_fuse(const std::string& fs_type) { return fs_type == "fuse" || fs_type == "fuseblk" || fs_type.starts_with("fuse."); }

// The device or image file a root stands for.
std::optional<std::string> source_of(const std::string& root) {
  const std::string path = trim_trailing_separators(root);
  if (is_volume_file(path)) return path;
  const auto mount = mount_at(path);
  if (!mount) return std::nullopt;
  return mount->source;
}

}  // namespace

bool is_volume_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  return S_ISBLK(info.st_mode) || S_ISREG(info.st_mode);
}

bool is_ntfs_volume(const std::string& path) {
  const std::string target = trim_trailing_separators(path);
  if (is_volume_file(target)) return geometry_of_file(target).has_value();
  const auto mount = mount_at(target);
  return mount && linux_mounts::is_ntfs_mount(*mount);
}

bool linux_mounts::is_ntfs_mount(const MountLine& mount) {
  if (mount.fs_type == "ntfs" || mount.fs_type == "ntfs3") return true;
  if (!is_fuse(mount.fs_type)) return false;
  if (is_volume_file(mount.source)) {
    // An unreadable source leaves udev's word as the only one.
    UniqueFd fd(::open(mount.source.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() >= 0) return geometry_of_file(mount.source).has_value();
  }
  return udev_says_ntfs(mount.device);
}

std::unique_ptr<mft::VolumeSource> open_volume(const std::string& root) {
  const auto source = source_of(root);
  if (!source) return nullptr;
  const int fd = ::open(source->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<LinuxVolume>(fd);
}

}  // namespace tallowmere::platform
