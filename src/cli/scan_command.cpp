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

void print_text(const ScanResult& result, std::uint64_t elapsed_ms, std::size_t top) {
  fmt::print("{}  ({}, {:.2f} s)\n", result.drive, result.mode, static_cast<double>(elapsed_ms) / 1000.0);
  const std::uint64_t scanned = result.nodes.empty() ? 0 : result.nodes[0].size;
  fmt::print("  {} in {} files and {} folders\n", human_bytes(scanned), result.file_count, result.dir_count);
  fmt::print("  volume: {} total, {} free, {} used\n", human_bytes(result.total_bytes), human_bytes(result.free_bytes),
             human_bytes(result.used_bytes));
  if (!result.top_files.empty()) {
    fmt::print("\nlargest files:\n");
    for (std::size_t i = 0; i < std::min(top, result.top_files.size()); ++i)
      fmt::print("  {:>10}  {}\n", human_bytes(result.top_files[i].size), result.top_files[i].path);
  }
  auto folders = select_top_dirs(result);
  if (!folders.empty()) {
    fmt::print("\nlargest folders:\n");
    for (std::size_t i = 0; i < std::min(top, folders.size()); ++i)
      fmt::print("  {:>10}  {}\n", human_bytes(folders[i].size), folders[i].path);
  }
}

void print_list(const ScanResult& result) {
  std::string out;
  for (std::size_t n = 0; n < result.nodes.size(); ++n) {
    const ScanNode& node = result.nodes[n];
    fmt::format_to(std::back_inserter(out), "{}\td\t{}\n", node.size, node.path);
    for (std::uint32_t index : result.children(result.entries[result.node_entry[n]].id)) {
      const ScanEntry& entry = result.entries[index];
      if (entry.is_dir()) continue;
      fmt::format_to(std::back_inserter(out), "{}\tf\t{}\n", entry.size, join_path(node.path, result.entries.name(entry)));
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
  switch (options.output) {
    case ScanOptions::Output::json: {
      Json summary = scan_summary_json(result);
      if (options.top) {
        auto& files = summary["topFiles"];
        while (files.size() > *options.top) files.erase(files.size() - 1);
      }
      fmt::print("{}\n", dump_compact(summary));
      break;
    }
    case ScanOptions::Output::list: print_list(result); break;
    case ScanOptions::Output::text: print_text(result, outcome->elapsed_ms, options.top.value_or(10)); break;
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace tallowmere
