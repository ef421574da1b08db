#include "commands/dedupe_commands.h"

#include <memory>

#include "commands/app_context.h"
#include "commands/worker.h"
#include "log/log.h"
#include "scan/duplicates.h"

namespace tallowmere {

// Each call starts its own search, even while another runs; each ends with its own
// "dedupe:done". The search keeps the scan it started from, whatever scans follow.
std::expected<Json, std::string> cmd_dedupe_start(AppContext& app, const CommandArgs& args) {
  const std::uint64_t min_size = duplicate_min_size(args.optional<std::uint64_t>("minSizeMb"));
  std::shared_ptr<const ScanResult> result = app.scan_result.get();
  if (!result) return std::unexpected(std::string("请先扫描一个盘"));

  return start_detached_worker("dedupe-worker", [&app, result = std::move(result), min_size] {
    DuplicateReport report;
    try {
      report = find_duplicates(*result, min_size,
                               [&app](const DuplicateProgress& p) { app.events.emit("dedupe:progress", to_json(p)); });
    } catch (const std::exception& e) {
      // Every search ends with its event; what could not be searched shows as nothing found.
      log::error(log::kCommands, "重复文件查找失败: {}", e.what());
      report = {};
    }
    app.events.emit("dedupe:done", to_json(report));
  });
}

}  // namespace tallowmere
