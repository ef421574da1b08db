// `tallowmere scan`: the same session as the page's scan, in place.
#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "cli/cli.h"
#include "cli/in_place.h"
#include "scan/queries.h"
#include "util/path.h"

namespace tallowmere {
namespace {

std::uint64_t size_in(const TopFile& file, SizeMeasure measure) {
  return measure == SizeMeasure::disk ? file.size : file.apparentSize;
}

void print_text(const ScanResult& result, std::uint64_t elapsed_ms, std::size_t top, SizeMeasure measure) {
  fmt::print("{}  ({}, {:.2f} s)\n", result.drive, result.mode, static_cast<double>(elapsed_ms) / 1000.0);
  const std::uint64_t scanned = measure == SizeMeasure::disk ? result.scan_bytes : result.scan_apparent_bytes;
  fmt::print("  {} {} in {} files and {} folders\n", human_bytes(scanned),
             measure == SizeMeasure::disk ? "on disk" : "of file lengths", result.file_count, result.dir_count);
  if (result.unreadable_count > 0) fmt::print("  {} places could not be read\n", result.unreadable_count);
  fmt::print("  volume: {} total, {} free, {} used\n", human_bytes(result.total_bytes), human_bytes(result.free_bytes),
             human_bytes(result.used_bytes));
  const std::vector<TopFile>& files = result.top_files_by(measure);
  if (!files.empty()) {
    fmt::print("\nlargest files:\n");
    for (std::size_t i = 0; i < std::min(top, files.size()); ++i)
      fmt::print("  {:>10}  {}\n", human_bytes(size_in(files[i], measure)), files[i].path);
  }
  auto folders = select_top_dirs(result, measure);
  if (!folders.empty()) {
    fmt::print("\nlargest folders:\n");
    for (std::size_t i = 0; i < std::min(top, folders.size()); ++i)
      fmt::print("  {:>10}  {}\n", human_bytes(folders[i].size), folders[i].path);
  }
}

void print_list(const ScanResult& result, SizeMeasure measure) {
  std::string out;
  for (std::size_t n = 0; n < result.nodes.size(); ++n) {
    const ScanNode& node = result.nodes[n];
    fmt::format_to(std::back_inserter(out), "{}\td\t{}\n", measure == SizeMeasure::disk ? node.size : node.apparentSize,
                   node.path);
    for (std::uint32_t index : result.children(result.entries[result.node_entry[n]].id)) {
      const ScanEntry& entry = result.entries[index];
      if (entry.is_dir()) continue;
      // A later name of a linked file counts nothing, as in the totals.
      const std::uint64_t size = entry.is_link() ? 0 : result.entry_size(index, measure);
      fmt::format_to(std::back_inserter(out), "{}\tf\t{}\n", size, join_path(node.path, result.entries.name(entry)));
    }
    if (out.size() > (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

int run_scan_command(const ScanOptions& options) {
  auto outcome = scan_in_place(options.path, options.use_mft, options.record);
  if (!outcome) return 1;
  const ScanResult& result = *outcome->result;
  const SizeMeasure measure = options.apparent ? SizeMeasure::apparent : SizeMeasure::disk;
  switch (options.output) {
    case ScanOptions::Output::json: {
      // The summary carries both measures, as the page receives it.
      Json summary = scan_summary_json(result);
      if (options.top) {
        for (const char* list : {"topFiles", "topFilesApparent"}) {
          auto& files = summary[list];
          while (files.size() > *options.top) files.erase(files.size() - 1);
        }
      }
      fmt::print("{}\n", dump_compact(summary));
      break;
    }
    case ScanOptions::Output::list: print_list(result, measure); break;
    case ScanOptions::Output::text: print_text(result, outcome->elapsed_ms, options.top.value_or(10), measure); break;
  }
  std::fflush(stdout);
  return scan_exit_status(result);
}

}  // namespace tallowmere
