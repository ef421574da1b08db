// `tallowmere clean`: the page's clean scan, and with --yes its execution, in place.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include <fmt/format.h>

#include "clean/clean.h"
#include "cli/cli.h"
#include "cli/in_place.h"

namespace tallowmere {
namespace {

std::string rule_ids() {
  std::string ids;
  for (const CleanRule& rule : builtin_clean_rules()) ids += (ids.empty() ? "" : ", ") + rule.id;
  return ids;
}

bool is_rule(const std::string& id) {
  const auto rules = builtin_clean_rules();
  return std::any_of(rules.begin(), rules.end(), [&](const CleanRule& rule) { return rule.id == id; });
}

// Only the items of the rules asked for (all of them when none is named).
CleanScanResult only_rules(CleanScanResult scanned, const std::vector<std::string>& rules) {
  if (rules.empty()) return scanned;
  CleanScanResult kept;
  for (CleanItem& item : scanned.items) {
    if (std::find(rules.begin(), rules.end(), item.ruleId) == rules.end()) continue;
    kept.totalBytes += item.size;
    if (auto seen = scanned.seen.find(item.path); seen != scanned.seen.end()) kept.seen.insert(*seen);
    kept.items.push_back(std::move(item));
  }
  return kept;
}

// The items under their rules, in the table's order, each rule with its sum.
void print_items(const CleanScanResult& result) {
  std::string out;
  auto line = std::back_inserter(out);
  for (const CleanRule& rule : builtin_clean_rules()) {
    std::uint64_t sum = 0;
    std::size_t count = 0;
    for (const CleanItem& item : result.items)
      if (item.ruleId == rule.id) sum += item.size, ++count;
    if (count == 0) continue;
    fmt::format_to(line, "{} ({})  {}\n", rule.name, rule.id, human_bytes(sum));
    for (const CleanItem& item : result.items)
      if (item.ruleId == rule.id) fmt::format_to(line, "  {:>10}  {}\n", human_bytes(item.size), item.path);
  }
  const std::size_t count = result.items.size();
  fmt::format_to(line, "{} {}, {} ({} bytes)\n", count, count == 1 ? "item" : "items", human_bytes(result.totalBytes),
                 result.totalBytes);
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

CliCommand parse_clean_command(const std::vector<std::string>& args) {
  CleanOptions options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json") {
      options.json = true;
    } else if (arg == "--yes") {
      options.yes = true;
    } else if (arg == "--rule") {
      if (i + 1 >= args.size()) return UsageError{"--rule needs a rule id (" + rule_ids() + ")"};
      const std::string& id = args[++i];
      if (!is_rule(id)) return UsageError{"unknown rule " + id + " (" + rule_ids() + ")"};
      if (std::find(options.rules.begin(), options.rules.end(), id) == options.rules.end()) options.rules.push_back(id);
    } else {
      return UsageError{"unknown option " + arg};
    }
  }
  // Cleaning everything at once is for the page, where each item is seen first.
  if (options.yes && options.rules.empty()) return UsageError{"--yes needs the rules to clean, each as --rule ID"};
  return options;
}

int run_clean_command(const CleanOptions& options) {
  const CleanScanResult scanned = only_rules(scan_clean_items(), options.rules);
  if (!options.yes) {
    if (options.json)
      fmt::print("{}\n", dump_compact(clean_scan_payload(scanned)));
    else
      print_items(scanned);
    std::fflush(stdout);
    return 0;
  }
  const CleanOutcome outcome = execute_clean(scanned.items, scanned.seen);
  if (options.json) {
    fmt::print("{}\n", dump_compact(clean_done_payload(outcome)));
  } else {
    for (const std::string& error : outcome.errors) fmt::print(stderr, "tallowmere: {}\n", error);
    // A move is not freed space: the trash still holds it.
    fmt::print("moved to the trash {} ({} bytes) · freed {} ({} bytes) · {} {}, {} failed\n",
               human_bytes(outcome.trashedBytes), outcome.trashedBytes, human_bytes(outcome.freedBytes),
               outcome.freedBytes, scanned.items.size(), scanned.items.size() == 1 ? "item" : "items",
               outcome.errors.size());
  }
  std::fflush(stdout);
  return outcome.errors.empty() ? 0 : 1;
}

}  // namespace tallowmere
