// `tallowmere dedupe`: the page's duplicate search over a fresh scan, in place.
#include <cstdio>
#include <exception>
#include <iterator>
#include <mutex>

#include <fmt/format.h>

#include "cli/cli.h"
#include "cli/in_place.h"
#include "platform/platform.h"
#include "scan/duplicates.h"
#include "util/json.h"

namespace tallowmere {
namespace {

void print_text(const DuplicateReport& report, bool apparent) {
  std::string out;
  auto line = std::back_inserter(out);
  for (const DuplicateGroup& group : report.groups) {
    fmt::format_to(line, "{} × {}  {}\n", human_bytes(group.size), group.files.size(), group.hash);
    for (const DuplicateFile& file : group.files) {
      fmt::format_to(line, "  {}\n", file.path);
      for (const std::string& link : file.links) fmt::format_to(line, "    = {}\n", link);  // the same file
    }
    out += '\n';
  }
  const std::size_t groups = report.groups.size();
  const std::uint64_t reclaimable = apparent ? report.reclaimableApparentBytes : report.reclaimableBytes;
  fmt::format_to(line, "{} {}, {} reclaimable ({} bytes{}), {} files scanned\n", groups,
                 groups == 1 ? "group" : "groups", human_bytes(reclaimable), reclaimable,
                 apparent ? " of file lengths" : " on disk", report.scannedFiles);
  std::fwrite(out.data(), 1, out.size(), stdout);
}

void print_list(const DuplicateReport& report) {
  std::string out;
  for (const DuplicateGroup& group : report.groups)
    for (const DuplicateFile& file : group.files)
      fmt::format_to(std::back_inserter(out), "{}\t{}\t{}\n", group.hash, file.size, file.path);
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

int run_dedupe_command(const DedupeOptions& options) {
  auto scanned = scan_in_place(options.path, options.use_mft, options.record);
  if (!scanned) return 1;

  const bool show_progress = platform::stderr_is_terminal();
  std::mutex progress_mutex;
  std::uint64_t shown = 0;
  DuplicateProgressSink progress;
  if (show_progress) {
    // Calls come from the pool's threads and need not arrive in order.
    progress = [&](const DuplicateProgress& p) {
      std::lock_guard lock(progress_mutex);
      if (p.done <= shown) return;
      shown = p.done;
      show_progress_line(fmt::format("hashed {} of {} files", p.done, p.total));
    };
  }
  DuplicateReport report;
  try {
    report = find_duplicates(*scanned->result, duplicate_min_size(options.min_size_mb), progress);
  } catch (const std::exception& e) {
    if (show_progress) clear_progress_line();
    fmt::print(stderr, "tallowmere: {}: {}\n", options.path, e.what());
    return 1;
  }
  if (show_progress) clear_progress_line();

  switch (options.output) {
    case DedupeOptions::Output::json: fmt::print("{}\n", dump_compact(to_json(report))); break;
    case DedupeOptions::Output::list: print_list(report); break;
    case DedupeOptions::Output::text: print_text(report, options.apparent); break;
  }
  std::fflush(stdout);
  return scan_exit_status(*scanned->result);
}

}  // namespace tallowmere
