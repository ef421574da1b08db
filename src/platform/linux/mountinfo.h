#pragma once
// Reading /proc/self/mountinfo (Linux only; exposed for tests).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallowmere::platform::linux_mounts {

struct MountLine {
  std::string device;  // "major:minor"
  std::string mount_point;
  std::string fs_type;
  std::string source;
};

// Every line, octal escapes such as \040 decoded; malformed lines skipped.
std::vector<MountLine> parse_mountinfo(std::string_view text);

// Pseudo file systems and mounts under /proc, /sys, /dev and /run are not drives.
bool is_listed(const MountLine& mount);

// Network, RAM, optical, else fixed (removable is decided from the device).
std::uint32_t drive_type_of(std::string_view fs_type);

// Listed mounts sorted by mount point; a mount point mounted over keeps its last mount.
std::vector<MountLine> listed_mounts(const std::vector<MountLine>& all);

}  // namespace tallowmere::platform::linux_mounts
