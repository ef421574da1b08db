// The one table of commands the page can invoke. A command appears here only
// once its body is built; any other name is answered "unknown command".
#include <chrono>

#include "commands/app_context.h"
#include "commands/clean_commands.h"
#include "commands/dedupe_commands.h"
#include "commands/link_guard.h"
#include "commands/report_commands.h"
#include "commands/router.h"
#include "commands/scan_commands.h"
#include "commands/settings_commands.h"
#include "config/paths.h"
#include "history/history.h"
#include "platform/platform.h"

namespace tallowmere {
namespace {

using Result = std::expected<Json, std::string>;

Result null_or_error(const std::expected<void, std::string>& done) {
  if (!done) return std::unexpected(done.error());
  return Json(nullptr);
}

Result cmd_apply_app_theme(AppContext& app, const CommandArgs& args) {
  auto preference = args.required<ThemePreference>("preference");
  apply_theme(app.set_window_theme, preference);
  return Json(nullptr);
}

Result cmd_is_portable(AppContext&, const CommandArgs&) { return Json(portable_root().has_value()); }

Result cmd_supports_autostart(AppContext&, const CommandArgs&) { return Json(!portable_root().has_value()); }

Result cmd_is_admin(AppContext&, const CommandArgs&) { return Json(platform::is_elevated()); }

Result cmd_open_url(AppContext&, const CommandArgs& args) {
  auto url = args.required<std::string>("url");
  if (!is_official_url(url)) return std::unexpected(std::string("仅允许打开官网链接"));
  return null_or_error(platform::open_url(url));
}

Result cmd_history_get(AppContext&, const CommandArgs& args) {
  auto days = args.optional<std::uint32_t>("days");
  return to_json(recent_history(days));
}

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
  return Json(path->string());
}

Result cmd_reveal_diagnostics_file(AppContext&, const CommandArgs&) {
  return null_or_error(platform::show_folder(log_dir()));
}

}  // namespace

std::vector<CommandEntry> command_table() {
  return {
      {"get_config", cmd_get_config},
      {"save_general", cmd_save_general},
      {"save_scan_settings", cmd_save_scan_settings},
      {"save_alert_settings", cmd_save_alert_settings},
      {"save_enterprise_settings", cmd_save_enterprise_settings},
      {"save_locale", cmd_save_locale},
      {"apply_app_theme", cmd_apply_app_theme},
      {"is_portable", cmd_is_portable},
      {"supports_autostart", cmd_supports_autostart},
      {"is_admin", cmd_is_admin},
      {"open_url", cmd_open_url},
      {"list_drives", cmd_list_drives},
      {"scan_start", cmd_scan_start},
      {"scan_cancel", cmd_scan_cancel},
      {"scan_is_running", cmd_scan_is_running},
      {"scan_get_summary", cmd_scan_get_summary},
      {"scan_get_tree", cmd_scan_get_tree},
      {"scan_get_children", cmd_scan_get_children},
      {"open_in_explorer", cmd_open_in_explorer},
      {"dedupe_start", cmd_dedupe_start},
      {"clean_list_rules", cmd_clean_list_rules},
      {"clean_scan_items", cmd_clean_scan_items},
      {"clean_execute", cmd_clean_execute},
      {"report_generate", cmd_report_generate},
      {"report_save", cmd_report_save},
      {"report_send", cmd_report_send},
      {"plugin:dialog|save", cmd_dialog_save},
      {"history_get", cmd_history_get},
      {"append_diagnostic_event", cmd_append_diagnostic_event},
      {"get_diagnostics_summary", cmd_get_diagnostics_summary},
      {"export_diagnostics", cmd_export_diagnostics},
      {"reveal_diagnostics_file", cmd_reveal_diagnostics_file},
  };
}

}  // namespace tallowmere
