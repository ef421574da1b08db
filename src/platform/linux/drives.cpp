// The drive list on Linux: mounted file systems.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/mountinfo.h"
#include "platform/linux/ntfs_mount.h"
#include "platform/platform.h"

namespace tallowmere::platform {
namespace {

namespace fs = std::filesystem;

std::string read_small_file(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// /sys/dev/block/MAJ:MIN leads to the device; a partition's disk is its parent.
bool is_removable(const std::string& device) {
  std::error_code ec;
  fs::path node = fs::canonical(fs::path("/sys/dev/block") / device, ec);
  if (ec) return false;
  if (fs::exists(node / "partition", ec)) node = node.parent_path();
  return read_small_file(node / "removable").starts_with("1");
}

// udev's /dev/disk/by-label links name the label (with \x20-style escapes).
std::string label_of(const std::string& source) {
  std::error_code ec;
  if (!source.starts_with("/dev/")) return {};
  const fs::path device = fs::canonical(source, ec);
  if (ec) return {};
  for (const auto& link : fs::directory_iterator("/dev/disk/by-label", ec)) {
    std::error_code link_ec;
    if (fs::canonical(link.path(), link_ec) != device || link_ec) continue;
    const std::string name = link.path().filename().string();
    std::string label;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
          std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
        label += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
        i += 3;
      } else {
        label += name[i];
      }
    }
    return label;
  }
  return {};
}

}  // namespace

std::vector<MountedVolume> mounted_volumes() {
  std::vector<MountedVolume> volumes;
  for (const auto& mount : linux_mounts::listed_mounts(linux_mounts::parse_mountinfo(read_small_file("/proc/self/mountinfo")))) {
    MountedVolume volume{mount.mount_point, mount.fs_type, mount.source, linux_mounts::drive_type_of(mount.fs_type), {}, false};
    if (volume.drive_type == kDriveFixed && is_removable(mount.device)) volume.drive_type = kDriveRemovable;
    // A network volume is neither looked up among local labels nor read for a boot sector.
    if (volume.drive_type != kDriveNetwork) {
      volume.label = label_of(mount.source);
      volume.is_ntfs = linux_mounts::is_ntfs_mount(mount);
    }
    volumes.push_back(std::move(volume));
  }
  return volumes;
}

}  // namespace tallowmere::platform
