#include "scan/drives.h"

#include "util/path.h"

namespace tallowmere {
namespace {

DriveInfo with_space(DriveInfo drive) {
  if (auto space = platform::volume_space(drive.letter)) {
    drive.total_bytes = space->total_bytes;
    drive.free_bytes = space->free_bytes;
  }
  return drive;
}

}  // namespace

std::vector<DriveInfo> list_drives(const std::vector<platform::MountedVolume>& volumes,
                                   const std::vector<std::string>& extra_folders, bool skip_network_drives) {
  std::vector<DriveInfo> drives;
  for (const auto& volume : volumes) {
    if (volume.drive_type == kDriveNetwork && skip_network_drives) continue;
    DriveInfo drive;
    drive.letter = volume.mount_point;
    drive.drive_type = volume.drive_type;
    drive.is_ntfs = volume.drive_type == kDriveFixed && volume.is_ntfs;
    drive.label = volume.label;
    drives.push_back(with_space(std::move(drive)));
  }
  for (const auto& folder : extra_folders) {
    DriveInfo drive;
    drive.letter = folder;
    drive.label = last_component(folder);
    drives.push_back(with_space(std::move(drive)));
  }
  return drives;
}

}  // namespace tallowmere
