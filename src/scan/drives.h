#pragma once
// The drives the user can choose to scan.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "util/json.h"

namespace tallowmere {

struct DriveInfo {
  std::string letter;  // what scan_start takes as "drive": a mount point or folder on Linux
  std::uint32_t drive_type = platform::kDriveFixed;
  std::uint64_t total_bytes = 0;
  std::uint64_t free_bytes = 0;
  bool is_ntfs = false;
  std::string label;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("letter", s.letter);
    v("drive_type", s.drive_type);
    v("total_bytes", s.total_bytes);
    v("free_bytes", s.free_bytes);
    v("is_ntfs", s.is_ntfs);
    v("label", s.label);
  }
};

using platform::kDriveFixed;
using platform::kDriveNetwork;

// Mounted volumes (network ones left out when asked), then the extra folders
// in the order given, as fixed drives named after the folder.
std::vector<DriveInfo> list_drives(const std::vector<platform::MountedVolume>& volumes,
                                   const std::vector<std::string>& extra_folders, bool skip_network_drives);

}  // namespace tallowmere
