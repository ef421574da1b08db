// Volume size and space through statvfs, counted as df counts them: used is
// what is not free, available is what an ordinary user may still take, and the
// blocks reserved for root are neither.
#include <sys/statvfs.h>

#include "platform/platform.h"

namespace tallowmere::platform {

std::optional<VolumeSpace> volume_space(const std::string& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
  const std::uint64_t unit = info.f_frsize;
  const std::uint64_t blocks = info.f_blocks;
  const std::uint64_t free = info.f_bfree < blocks ? info.f_bfree : blocks;
  return VolumeSpace{blocks * unit, static_cast<std::uint64_t>(info.f_bavail) * unit, (blocks - free) * unit};
}

}  // namespace tallowmere::platform
