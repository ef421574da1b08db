#include <cstdio>

#include "platform/files.h"

namespace tallowmere::platform {

// "N": the file must not be inherited by the programs we start.
std::FILE* open_for_append(const std::filesystem::path& path) { return ::_wfopen(path.c_str(), L"abN"); }

}  // namespace tallowmere::platform
