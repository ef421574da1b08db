#pragma once
// Code loaded only when it is needed, so that what it links (the window's
// toolkit) costs nothing to the runs that never use it.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tallowmere::platform {

// The file name of the loadable module `stem` here ("stem.so", "stem.dll").
std::string module_file_name(std::string_view stem);

// Loads the module `file`, resolving every symbol it needs at once (so a missing
// one fails here, not midway), and returns its exported function `name`. The
// module stays loaded until the process ends. The error is the system's text.
std::expected<void*, std::string> load_module_function(const std::filesystem::path& file, const char* name);

}  // namespace tallowmere::platform
