#include "commands/clean_commands.h"

#include <fmt/format.h>

#include "clean/clean.h"
#include "commands/app_context.h"
#include "commands/args.h"
#include "commands/worker.h"
#include "log/log.h"

namespace tallowmere {

Result cmd_clean_list_rules(AppContext&, const CommandArgs&) {
  return to_json(builtin_clean_rules());
}

Result cmd_clean_scan_items(AppContext& app, const CommandArgs&) {
  // A scan that failed saw nothing: nothing is offered, and nothing it did not see can go.
  auto saw_nothing = [&app](const std::string&) {
    app.clean_seen.set({});
    app.events.emit("clean:scan-done", clean_scan_payload({}));
  };
  return start_detached_worker(
      app.workers, "clean-scan",
      [&app] {
        CleanScanResult result = scan_clean_items();
        // Remembered before the page hears of the items, so an execution of them finds them.
        app.clean_seen.set(std::move(result.seen));
        app.events.emit("clean:scan-done", clean_scan_payload(result));
      },
      std::move(saw_nothing));
}

Result cmd_clean_execute(AppContext& app, const CommandArgs& args) {
  // Every element must carry its six keys: a half-described item is never acted on.
  auto items = args.required<std::vector<CleanItem>>("items", FieldMode::required);
  for (std::size_t i = 0; i < items.size(); ++i) check_path_argument(fmt::format("items[{}].path", i), items[i].path);
  // What was freed before a failure is not known: the page sees the failure's text.
  auto failed = [&app](const std::string& text) {
    app.events.emit("clean:done", clean_done_payload(CleanOutcome{{text}, 0, 0}));
  };
  return start_detached_worker(
      app.workers, "clean-exec",
      [&app, items = std::move(items), seen = app.clean_seen.get()] {
        CleanOutcome outcome = execute_clean(items, *seen);
        log::info(log::kCommands, "清理完成 移入回收站 {} 字节, 释放 {} 字节, {} 个错误", outcome.trashedBytes,
                  outcome.freedBytes, outcome.errors.size());
        app.events.emit("clean:done", clean_done_payload(outcome));
      },
      std::move(failed));
}

}  // namespace tallowmere
