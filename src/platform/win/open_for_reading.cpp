#include <cstdio>

#include "platform/files.h"

namespace tallowmere::platform {

// The wide call, so that any name opens whatever the code page; "N": not inherited by programs we start.
std::FILE* open_for_reading(const std::filesystem::path& path) { return ::_wfopen(path.c_str(), L"rbN"); }

}  // namespace tallowmere::platform
