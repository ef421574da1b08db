#pragma once
// The commands about the program itself: its theme, how it is installed and
// run, the official site, and the window's keys.

#include "commands/router.h"

namespace tallowmere {

Result cmd_apply_app_theme(AppContext& app, const CommandArgs& args);
Result cmd_is_portable(AppContext& app, const CommandArgs& args);
Result cmd_supports_autostart(AppContext& app, const CommandArgs& args);
Result cmd_is_admin(AppContext& app, const CommandArgs& args);
Result cmd_open_url(AppContext& app, const CommandArgs& args);
// Quit the program, or close the window into the tray, as the keyboard asks;
// refused where no window is (the server program).
Result cmd_window_quit(AppContext& app, const CommandArgs& args);
Result cmd_window_close(AppContext& app, const CommandArgs& args);

}  // namespace tallowmere
