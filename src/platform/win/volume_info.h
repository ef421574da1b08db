#pragma once
// What GetVolumeInformationW says of a volume root.
#include <string>
#include <string_view>

namespace tallowmere::platform {

struct VolumeFacts {
  std::string label;        // up to the first NUL; "" when the call fails
  std::string file_system;  // "NTFS", "FAT32", …; "" when the call fails
};

// `root` ends with "\" ("C:\").
VolumeFacts volume_facts(const std::wstring& root);

// File-system names are compared without regard to ASCII case ("NTFS", "ntfs").
bool is_ntfs_file_system(std::string_view name);

}  // namespace tallowmere::platform
