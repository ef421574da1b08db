#pragma once
// The duplicate finder's command: a search over the last scan on its own thread.

#include <expected>
#include <string>

#include "commands/router.h"

namespace tallowmere {

Result cmd_dedupe_start(AppContext& app, const CommandArgs& args);

}  // namespace tallowmere
