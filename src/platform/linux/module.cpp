#include "platform/module.h"

#include <dlfcn.h>

namespace tallowmere::platform {
namespace {

std::string last_loader_error() {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string("unknown error");
}

}  // namespace

std::string module_file_name(std::string_view stem) { return std::string(stem) + ".so"; }

std::expected<void*, std::string> load_module_function(const std::filesystem::path& file, const char* name) {
  // The module's own symbols stay private to it; what it takes from the program
  // comes from the program's exported symbols.
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return std::unexpected(last_loader_error());
  dlerror();
  void* function = dlsym(module, name);
  if (function == nullptr) return std::unexpected(last_loader_error());
  return function;
}

}  // namespace tallowmere::platform
