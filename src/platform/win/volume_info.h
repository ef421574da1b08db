#pragma once
// What GetVolumeInformationW says of a volume root.
#include <windows.h>

#include <string>
#include <string_view>

namespace tallowmere::platform {

// While one lives, asking about a drive without a medium (an empty card reader
// or optical drive) fails at once on this thread instead of showing the
// system's "no disk" dialog.
class NoDiskPrompts {
 public:
  NoDiskPrompts() { ::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous_); }
  ~NoDiskPrompts() { ::SetThreadErrorMode(previous_, nullptr); }
  NoDiskPrompts(const NoDiskPrompts&) = delete;
  NoDiskPrompts& operator=(const NoDiskPrompts&) = delete;

 private:
  DWORD previous_ = 0;
};

struct VolumeFacts {
  std::string label;        // up to the first NUL; "" when the call fails
  std::string file_system;  // "NTFS", "FAT32", …; "" when the call fails
};

// `root` ends with "\" ("C:\").
VolumeFacts volume_facts(const std::wstring& root);

// File-system names are compared without regard to ASCII case ("NTFS", "ntfs").
bool is_ntfs_file_system(std::string_view name);

}  // namespace tallowmere::platform
