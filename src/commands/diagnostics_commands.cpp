#include "commands/diagnostics_commands.h"

#include <chrono>

#include "commands/app_context.h"
#include "config/paths.h"
#include "platform/platform.h"
#include "util/path.h"

namespace tallowmere {

Result cmd_append_diagnostic_event(AppContext& app, const CommandArgs& args) {
  auto category = args.required<std::string>("category");
  auto message = args.required<std::string>("message");
  auto details = args.optional<Json>("details");
  auto level = args.optional<std::string>("level").value_or("info");
  record_diagnostic(app.diagnostics, category, message, details, level);
  return Json(nullptr);
}

Result cmd_get_diagnostics_summary(AppContext& app, const CommandArgs&) { return diagnostics_summary(app.diagnostics); }

Result cmd_export_diagnostics(AppContext& app, const CommandArgs&) {
  auto path = export_diagnostics(app.diagnostics, platform::temp_dir(), std::chrono::system_clock::now());
  if (!path) return std::unexpected(path.error());
  return Json(utf8_from_path(*path));
}

Result cmd_reveal_diagnostics_file(AppContext&, const CommandArgs&) {
  return null_or_error(platform::show_folder(log_dir()));
}

}  // namespace tallowmere
