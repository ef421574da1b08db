#include "commands/history_commands.h"

#include "history/history.h"

namespace tallowmere {

Result cmd_history_get(AppContext&, const CommandArgs& args) {
  auto days = args.optional<std::uint32_t>("days");
  return to_json(recent_history(days));
}

}  // namespace tallowmere
