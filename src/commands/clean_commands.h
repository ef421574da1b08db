#pragma once
// The cleaner's commands: the rule table, the clean scan and the execution,
// the last two on short-lived threads of their own.

#include <expected>
#include <string>

#include "commands/router.h"

namespace tallowmere {

Result cmd_clean_list_rules(AppContext& app, const CommandArgs& args);
Result cmd_clean_scan_items(AppContext& app, const CommandArgs& args);
Result cmd_clean_execute(AppContext& app, const CommandArgs& args);

}  // namespace tallowmere
