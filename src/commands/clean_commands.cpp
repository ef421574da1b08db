#include "commands/clean_commands.h"

#include "clean/clean.h"
#include "commands/app_context.h"
#include "commands/worker.h"
#include "log/log.h"

namespace tallowmere {

std::expected<Json, std::string> cmd_clean_list_rules(AppContext&, const CommandArgs&) {
  return to_json(builtin_clean_rules());
}

std::expected<Json, std::string> cmd_clean_scan_items(AppContext& app, const CommandArgs&) {
  return start_detached_worker("clean-scan",
                               [&app] { app.events.emit("clean:scan-done", clean_scan_payload(scan_clean_items())); });
}

std::expected<Json, std::string> cmd_clean_execute(AppContext& app, const CommandArgs& args) {
  // Every element must carry its six keys: a half-described item is never acted on.
  auto items = args.required<std::vector<CleanItem>>("items", FieldMode::required);
  return start_detached_worker("clean-exec", [&app, items = std::move(items)] {
    CleanOutcome outcome = execute_clean(items);
    log::info(log::kCommands, "清理完成 释放 {} 字节, {} 个错误", outcome.freedBytes, outcome.errors.size());
    app.events.emit("clean:done", clean_done_payload(outcome));
  });
}

}  // namespace tallowmere
