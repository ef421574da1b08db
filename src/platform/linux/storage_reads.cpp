// What the kernel counts as this process's reads from storage (page-cache
// misses, metadata included), from /proc/self/io.
#include <fstream>
#include <string>

#include "platform/platform.h"

namespace tallowmere::platform {

std::optional<std::uint64_t> storage_bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "read_bytes:") return value;
  }
  return std::nullopt;
}

}  // namespace tallowmere::platform
