// The one table of commands the page can invoke. A command appears here only
// once its body is built; any other name is answered "unknown command".
#include "commands/app_commands.h"
#include "commands/clean_commands.h"
#include "commands/dedupe_commands.h"
#include "commands/diagnostics_commands.h"
#include "commands/history_commands.h"
#include "commands/report_commands.h"
#include "commands/router.h"
#include "commands/scan_commands.h"
#include "commands/settings_commands.h"
#include "commands/webhook_test.h"

namespace tallowmere {

std::vector<CommandEntry> command_table() {
  return {
      {"get_config", cmd_get_config},
      {"save_general", cmd_save_general},
      {"save_scan_settings", cmd_save_scan_settings},
      {"save_alert_settings", cmd_save_alert_settings},
      {"save_enterprise_settings", cmd_save_enterprise_settings},
      {"save_clean_rules", cmd_save_clean_rules},
      {"save_locale", cmd_save_locale},
      {"apply_app_theme", cmd_apply_app_theme},
      {"is_portable", cmd_is_portable},
      {"supports_autostart", cmd_supports_autostart},
      {"is_admin", cmd_is_admin},
      {"open_url", cmd_open_url},
      {"window_quit", cmd_window_quit},
      {"window_close", cmd_window_close},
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
      {"webhook_send_test", cmd_webhook_send_test},
      {"plugin:dialog|save", cmd_dialog_save},
      {"history_get", cmd_history_get},
      {"append_diagnostic_event", cmd_append_diagnostic_event},
      {"get_diagnostics_summary", cmd_get_diagnostics_summary},
      {"export_diagnostics", cmd_export_diagnostics},
      {"reveal_diagnostics_file", cmd_reveal_diagnostics_file},
  };
}

}  // namespace tallowmere
