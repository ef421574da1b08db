#pragma once
// The commands about the program itself: its theme, how it is installed and
// run, and the official site.

#include "commands/router.h"

namespace tallowmere {

Result cmd_apply_app_theme(AppContext& app, const CommandArgs& args);
Result cmd_is_portable(AppContext& app, const CommandArgs& args);
Result cmd_supports_autostart(AppContext& app, const CommandArgs& args);
Result cmd_is_admin(AppContext& app, const CommandArgs& args);
Result cmd_open_url(AppContext& app, const CommandArgs& args);

}  // namespace tallowmere
