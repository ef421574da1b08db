#pragma once
// The commands of the scan: start, cancel, state, queries, drives, file manager.

#include <expected>
#include <string>

#include "commands/router.h"
#include "scan/drives.h"

namespace tallowmere {

// The drive list as the page sees it: mounts (network ones as the settings say) and the extra folders.
std::vector<DriveInfo> current_drives(AppContext& app);

Result cmd_list_drives(AppContext& app, const CommandArgs& args);
Result cmd_scan_start(AppContext& app, const CommandArgs& args);
Result cmd_scan_cancel(AppContext& app, const CommandArgs& args);
Result cmd_scan_is_running(AppContext& app, const CommandArgs& args);
Result cmd_scan_get_summary(AppContext& app, const CommandArgs& args);
Result cmd_scan_get_tree(AppContext& app, const CommandArgs& args);
Result cmd_scan_get_children(AppContext& app, const CommandArgs& args);
Result cmd_open_in_explorer(AppContext& app, const CommandArgs& args);

// "路径无效" for a path without a separator; "/" becomes the platform separator where that differs.
std::expected<std::string, std::string> explorer_path(std::string path);

}  // namespace tallowmere
