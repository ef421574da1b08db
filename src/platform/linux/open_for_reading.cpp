#include <cstdio>

#include "platform/files.h"

namespace tallowmere::platform {

// "e" (O_CLOEXEC): the file must not leak into the programs we start.
std::FILE* open_for_reading(const std::filesystem::path& path) { return std::fopen(path.c_str(), "rbe"); }

}  // namespace tallowmere::platform
