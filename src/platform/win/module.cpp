#include "platform/module.h"

#include <windows.h>

#include "platform/platform.h"

namespace tallowmere::platform {

std::string module_file_name(std::string_view stem) { return std::string(stem) + ".dll"; }

std::expected<void*, std::string> load_module_function(const std::filesystem::path& file, const char* name) {
  // A full path and no search of other folders: only the module we ship is loaded.
  HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return std::unexpected(system_error_text(static_cast<int>(GetLastError())));
  FARPROC function = GetProcAddress(module, name);
  if (function == nullptr) return std::unexpected(system_error_text(static_cast<int>(GetLastError())));
  return reinterpret_cast<void*>(function);
}

}  // namespace tallowmere::platform
