#include "commands/dedupe_commands.h"

#include <memory>

#include "commands/app_context.h"
#include "commands/worker.h"
#include "scan/duplicates.h"

namespace tallowmere {

// Each call starts its own search, even while another runs; each ends with its own
// "dedupe:done". The search keeps the scan it started from, whatever scans follow.
Result cmd_dedupe_start(AppContext& app, const CommandArgs& args) {
  const std::uint64_t min_size = duplicate_min_size(args.optional<std::uint64_t>("minSizeMb"));
  std::shared_ptr<const ScanResult> result = app.scan_result.get();
  if (!result) return std::unexpected(std::string("请先扫描一个盘"));

  // What could not be searched shows as nothing found; the starter logs why.
  auto nothing_found = [&app](const std::string&) { app.events.emit("dedupe:done", to_json(DuplicateReport{})); };
  return start_detached_worker(
      app.workers, "dedupe-worker",
      [&app, result = std::move(result), min_size] {
        auto progress = [&app](const DuplicateProgress& p) { app.events.emit("dedupe:progress", to_json(p)); };
        app.events.emit("dedupe:done", to_json(find_duplicates(*result, min_size, progress)));
      },
      std::move(nothing_found));
}

}  // namespace tallowmere
