#pragma once
// The diagnostics commands: the page's own events into the buffer, the summary,
// the export to a file, and the log folder shown in the file manager.

#include "commands/router.h"

namespace tallowmere {

Result cmd_append_diagnostic_event(AppContext& app, const CommandArgs& args);
Result cmd_get_diagnostics_summary(AppContext& app, const CommandArgs& args);
Result cmd_export_diagnostics(AppContext& app, const CommandArgs& args);
Result cmd_reveal_diagnostics_file(AppContext& app, const CommandArgs& args);

}  // namespace tallowmere
