/*
 * Command bodies for scans: starting, cancelling and polling a scan, listing drives, querying the
 * latest result and showing a path in the file manager. The queries share with_last_scan, which
 * takes one reference to the stored result and answers "尚未扫描" before any scan has set it. Starting
 * goes through start_scan_worker, which refuses while another scan holds the session.
 */
#include "commands/scan_commands.h"

#include "commands/app_context.h"
#include "commands/scan_session.h"
#include "platform/platform.h"
#include "scan/drives.h"
#include "scan/queries.h"
#include "util/path.h"

namespace tallowmere {
namespace {

// Queries answer from the result as it was when they started.
template <class Answer>
Result with_last_scan(AppContext& app, Answer answer) {
  // Holding the returned pointer keeps this result alive even if a new scan replaces it while the
  // answer is built.
  auto result = app.scan_result.get();
  if (!result) return std::unexpected(std::string("尚未扫描"));
  return answer(*result);
}

}  // namespace

std::vector<DriveInfo> current_drives(AppContext& app) {
  // The network choice is read on each call, so a changed setting takes effect on the next
  // listing.
  const bool skip_network = app.state.copy_config().scan.skipNetworkDrives;
  return list_drives(platform::mounted_volumes(), app.extra_drives, skip_network);
}

Result cmd_list_drives(AppContext& app, const CommandArgs&) { return to_json(current_drives(app)); }

Result cmd_scan_start(AppContext& app, const CommandArgs& args) {
  auto drive = args.required_path("drive");
  // Scans from the page use the context's walk options unchanged; the schedule sets background
  // priority on its own copy.
  auto use_mft = args.required<bool>("useMft");
  return start_scan_worker(app, drive, use_mft, app.walk_options);
}

Result cmd_scan_cancel(AppContext& app, const CommandArgs&) { return Json(app.scan_cancel.cancel()); }

Result cmd_scan_is_running(AppContext& app, const CommandArgs&) { return Json(app.scan_cancel.is_running()); }

Result cmd_scan_get_summary(AppContext& app, const CommandArgs&) {
  return with_last_scan(app, [](const ScanResult& r) { return scan_summary_json(r); });
}

Result cmd_scan_get_tree(AppContext& app, const CommandArgs&) {
  return with_last_scan(app, [](const ScanResult& r) { return scan_tree_json(r); });
}

Result cmd_scan_get_children(AppContext& app, const CommandArgs& args) {
  // dirId is decoded before the slot is read, so a missing or mistyped id is invalid_args even
  // when no scan exists.
  auto dir_id = args.required<std::uint32_t>("dirId");
  return with_last_scan(app, [dir_id](const ScanResult& r) { return scan_children_json(r, dir_id); });
}

std::expected<std::string, std::string> explorer_path(std::string path) {
  // The separator test runs after with_separator, so a bare name such as "foo" is refused with
  // "路径无效".
  path = with_separator(path, '/');
  if (!has_separator(path)) return std::unexpected(std::string("路径无效"));
  return path;
}

Result cmd_open_in_explorer(AppContext&, const CommandArgs& args) {
  auto path = explorer_path(args.required_path("path"));
  if (!path) return std::unexpected(path.error());
  // show_item's failure text becomes the reply; success answers null.
  return null_or_error(platform::show_item(path_from_utf8(*path)));
}

}  // namespace tallowmere
