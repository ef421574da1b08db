#pragma once
// The settings commands: change the live configuration, then save it whole.

#include "commands/router.h"

namespace tallowmere {

Result cmd_get_config(AppContext& app, const CommandArgs& args);
Result cmd_save_general(AppContext& app, const CommandArgs& args);
Result cmd_save_scan_settings(AppContext& app, const CommandArgs& args);
Result cmd_save_alert_settings(AppContext& app, const CommandArgs& args);
Result cmd_save_enterprise_settings(AppContext& app, const CommandArgs& args);
// The user's own cleaning rules, each checked first (clean/user_rules.h); one refused stores none.
Result cmd_save_clean_rules(AppContext& app, const CommandArgs& args);
Result cmd_save_locale(AppContext& app, const CommandArgs& args);

// Makes the auto-start entry match `enabled`; errors are logged only.
void sync_autostart(bool enabled);

}  // namespace tallowmere
