// Finds and loads the window module: installed under <prefix>/lib/tallowmere,
// or beside the program in a build folder.
#include <cstdio>
#include <system_error>

#include "app/desktop/window_program.h"
#include "platform/module.h"
#include "platform/platform.h"

namespace tallowmere {
namespace {

std::optional<std::filesystem::path> find_window_module() {
  const auto program = platform::executable_path();
  if (!program) return std::nullopt;
  const auto folder = program->parent_path();
  const auto name = platform::module_file_name(kWindowModuleStem);
  for (const auto& candidate : {folder.parent_path() / "lib" / "tallowmere" / name, folder / name}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

// Before start-up the log is not open yet: say it where the user started us.
void report_no_window(const std::string& why) {
  std::fprintf(stderr, "tallowmere: no window (%s); serving the page to the browser instead\n", why.c_str());
}

}  // namespace

std::optional<int> run_window_program(const ServeOptions& options) {
  const auto module = find_window_module();
  if (!module) {
    report_no_window(platform::module_file_name(kWindowModuleStem) + " is not installed");
    return std::nullopt;
  }
  auto entry = platform::load_module_function(*module, kWindowProgramEntry);
  if (!entry) {
    report_no_window(entry.error());
    return std::nullopt;
  }
  const int code = reinterpret_cast<WindowProgramEntry>(*entry)(options);
  if (code == kNoWindow) return std::nullopt;
  return code;
}

}  // namespace tallowmere
