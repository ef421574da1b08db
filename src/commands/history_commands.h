#pragma once
// The usage history's command: the recorded days, for the page's trend.

#include "commands/router.h"

namespace tallowmere {

Result cmd_history_get(AppContext& app, const CommandArgs& args);

}  // namespace tallowmere
