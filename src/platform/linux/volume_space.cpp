// Volume size and free space through statvfs.
#include <sys/statvfs.h>

#include "platform/platform.h"

namespace tallowmere::platform {

std::optional<VolumeSpace> volume_space(const std::string& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
  return VolumeSpace{static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize,
                     static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize};
}

}  // namespace tallowmere::platform
