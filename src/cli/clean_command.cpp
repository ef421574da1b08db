// `tallowmere clean`: the page's clean scan, and with --yes its execution, in place.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "clean/clean.h"
#include "clean/user_rules.h"
#include "cli/cli.h"
#include "cli/in_place.h"
#include "config/paths.h"
#include "util/file_io.h"

namespace tallowmere {
namespace {

// The user's own rules as config.json holds them, read only: a file the program cannot
// read is the running program's to deal with, and gives none here.
std::vector<UserCleanRule> saved_user_rules() {
  const auto path = config_path();
  if (!path) return {};
  const auto text = read_file(*path);
  if (!text) return {};
  auto config = config_from_text(*text);
  return config ? std::move(config->cleanRules) : std::vector<UserCleanRule>{};
}

// The built-in table with the user's own rules.
RuleTable current_rules() { return with_user_rules(builtin_rule_table(), saved_user_rules()); }

// What the command line calls a rule: this system's name for it where the table gives one.
const std::string& cli_name(const CleanRule& rule) { return rule.alias.empty() ? rule.id : rule.alias; }

std::string rule_names(const std::vector<CleanRule>& rules) {
  std::string names;
  for (const CleanRule& rule : rules) names += (names.empty() ? "" : ", ") + cli_name(rule);
  return names;
}

// The id of the rule named by its id or its name on this system.
std::optional<std::string> rule_id(const std::vector<CleanRule>& rules, const std::string& name) {
  for (const CleanRule& rule : rules)
    if (rule.id == name || (!rule.alias.empty() && rule.alias == name)) return rule.id;
  return std::nullopt;
}

std::string clean_help_text(const std::vector<CleanRule>& rules) {
  std::string text =
      "usage: tallowmere clean [--rule NAME]... [--json | --list] [--yes]\n"
      "\n"
      "  (no option)   what each rule would move to the trash: one line per rule, its items and size\n"
      "  --list        every item, under its rule\n"
      "  --json        the list as the page gets it (clean:scan-done); with --yes, clean:done\n"
      "  --rule NAME   only this rule (repeatable); the id in brackets is taken too\n"
      "  --yes         move the items of the rules named to the trash (restorable);\n"
      "                the trash rule empties every trash for good\n"
      "\n"
      "rules:\n";
  auto out = std::back_inserter(text);
  for (const CleanRule& rule : rules) {
    const std::string id = rule.alias.empty() ? "" : "(" + rule.id + ")";
    fmt::format_to(out, "  {:<19}{:<16}{}\n", cli_name(rule), id, rule.name);
  }
  return text;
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

std::string items_text(std::size_t count) { return fmt::format("{} {}", count, count == 1 ? "item" : "items"); }

// One line per rule in the table's order with its count and sum; with `every_item`, its items below it.
void print_items(const std::vector<CleanRule>& rules, const CleanScanResult& result, bool every_item) {
  std::string out;
  auto line = std::back_inserter(out);
  for (const CleanRule& rule : rules) {
    std::uint64_t sum = 0;
    std::size_t count = 0;
    for (const CleanItem& item : result.items)
      if (item.ruleId == rule.id) sum += item.size, ++count;
    if (count == 0) continue;
    fmt::format_to(line, "{} ({})  {}  {}\n", rule.name, cli_name(rule), items_text(count), human_bytes(sum));
    if (!every_item) continue;
    for (const CleanItem& item : result.items)
      if (item.ruleId == rule.id) fmt::format_to(line, "  {:>10}  {}\n", human_bytes(item.size), item.path);
  }
  fmt::format_to(line, "{}, {} ({} bytes)\n", items_text(result.items.size()), human_bytes(result.totalBytes),
                 result.totalBytes);
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

CliCommand parse_clean_command(const std::vector<std::string>& args) {
  const std::vector<CleanRule> rules = current_rules().rules;
  CleanOptions options;
  bool output_chosen = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      return ShowHelp{clean_help_text(rules)};
    } else if (arg == "--json" || arg == "--list") {
      if (output_chosen) return UsageError{"--json and --list exclude each other"};
      output_chosen = true;
      (arg == "--json" ? options.json : options.list) = true;
    } else if (arg == "--yes") {
      options.yes = true;
    } else if (arg == "--rule") {
      if (i + 1 >= args.size()) return UsageError{"--rule needs a rule name (" + rule_names(rules) + ")"};
      const std::string& name = args[++i];
      const auto id = rule_id(rules, name);
      if (!id) return UsageError{"unknown rule " + name + " (" + rule_names(rules) + ")"};
      if (std::find(options.rules.begin(), options.rules.end(), *id) == options.rules.end()) options.rules.push_back(*id);
    } else {
      return UsageError{"unknown option " + arg};
    }
  }
  // Cleaning everything at once is for the page, where each item is seen first.
  if (options.yes && options.rules.empty()) return UsageError{"--yes needs the rules to clean, each as --rule NAME"};
  return options;
}

int run_clean_command(const CleanOptions& options) {
  CleanSystem system;
  const RuleTable table = current_rules();
  system.rules = [table] { return table; };
  const CleanScanResult scanned = only_rules(scan_clean_items(system), options.rules);
  if (!options.yes) {
    if (options.json)
      fmt::print("{}\n", dump_compact(clean_scan_payload(scanned)));
    else
      print_items(table.rules, scanned, options.list);
    std::fflush(stdout);
    return 0;
  }
  const CleanOutcome outcome = execute_clean(scanned.items, scanned.seen, system);
  if (options.json) {
    fmt::print("{}\n", dump_compact(clean_done_payload(outcome)));
  } else {
    for (const std::string& error : outcome.errors) fmt::print(stderr, "tallowmere: {}\n", error);
    // A move is not freed space: the trash still holds it.
    fmt::print("moved to the trash {} ({} bytes) · freed {} ({} bytes) · {}, {} failed\n",
               human_bytes(outcome.trashedBytes), outcome.trashedBytes, human_bytes(outcome.freedBytes),
               outcome.freedBytes, items_text(scanned.items.size()), outcome.errors.size());
  }
  std::fflush(stdout);
  return outcome.errors.empty() ? 0 : 1;
}

}  // namespace tallowmere
