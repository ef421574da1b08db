#include "commands/clean_commands.h"

#include <fmt/format.h>

#include "clean/clean.h"
#include "clean/user_rules.h"
#include "commands/app_context.h"
#include "commands/args.h"
#include "commands/worker.h"
#include "log/log.h"

namespace tallowmere {
namespace {

// The built-in rules and the user's own as the settings hold them now.
CleanSystem with_settings_rules(AppContext& app) {
  CleanSystem system;
  system.rules = [rules = app.state.copy_config().cleanRules] { return with_user_rules(builtin_rule_table(), rules); };
  return system;
}

}  // namespace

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
      [&app, system = with_settings_rules(app)] {
        CleanScanResult result = scan_clean_items(system);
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
      [&app, items = std::move(items), seen = app.clean_seen.get(), system = with_settings_rules(app)] {
        CleanOutcome outcome = execute_clean(items, *seen, system);
        log::info(log::kCommands, "清理完成 移入回收站 {} 字节, 释放 {} 字节, {} 个错误", outcome.trashedBytes,
                  outcome.freedBytes, outcome.errors.size());
        app.events.emit("clean:done", clean_done_payload(outcome));
      },
      std::move(failed));
}

}  // namespace tallowmere
