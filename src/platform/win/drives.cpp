// The drive list on Windows: the logical drives, A to Z.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win/volume_info.h"
#include "platform/win/wide.h"

namespace tallowmere::platform {

std::vector<MountedVolume> mounted_volumes() {
  std::vector<MountedVolume> volumes;
  const DWORD drives = ::GetLogicalDrives();
  for (int bit = 0; bit < 26; ++bit) {
    if (!(drives & (1u << bit))) continue;
    const std::wstring root{static_cast<wchar_t>(L'A' + bit), L':', L'\\'};
    const UINT type = ::GetDriveTypeW(root.c_str());
    if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR) continue;
    VolumeFacts facts = volume_facts(root);
    MountedVolume volume;
    volume.mount_point = std::string{static_cast<char>('A' + bit), ':'};
    volume.source = from_wide(root);
    volume.drive_type = static_cast<std::uint32_t>(type);
    volume.fs_type = std::move(facts.file_system);
    volume.label = std::move(facts.label);
    // The table reader is offered for fixed drives only.
    volume.is_ntfs = type == DRIVE_FIXED && is_ntfs_file_system(volume.fs_type);
    volumes.push_back(std::move(volume));
  }
  return volumes;
}

}  // namespace tallowmere::platform
