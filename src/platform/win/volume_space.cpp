// Volume size and the space available to this user, through GetDiskFreeSpaceExW.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win/drive_root.h"
#include "platform/win/volume_info.h"

namespace tallowmere::platform {

std::optional<VolumeSpace> volume_space(const std::string& path) {
  ULARGE_INTEGER available{}, total{};
  const NoDiskPrompts quiet;
  // "C:" alone would name the drive's current folder; the root names the volume.
  if (!::GetDiskFreeSpaceExW(volume_query_path(path).c_str(), &available, &total, nullptr)) return std::nullopt;
  return VolumeSpace{total.QuadPart, available.QuadPart, std::nullopt};
}

}  // namespace tallowmere::platform
