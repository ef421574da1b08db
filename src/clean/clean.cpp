#include "clean/clean.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "scan/tree.h"

namespace tallowmere {
namespace {

bool is_directory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);  // follows links, as the target folders may be links
}

// Adds one item per listed entry the target takes.
void scan_target(const CleanRule& rule, const CleanTarget& target, const CleanSystem& system,
                 std::vector<CleanItem>& items) {
  if (target.kind != "children" && target.kind != "pattern") return;
  auto folder = target_folder(target, system.env);
  if (!folder || !is_directory(*folder)) return;
  platform::Listing listing;
  if (!system.list(*folder, listing)) return;
  for (const auto& entry : listing.items) {
    const std::string name(listing.name(entry));
    const std::string path = join_path(*folder, name);
    std::uint64_t size = 0;
    std::string kind;
    if (target.kind == "pattern") {
      if (entry.is_dir || !wildcard_match(target.pattern, name)) continue;
      size = entry.size;
      kind = "file";
    } else {
      size = entry.is_dir ? directory_size(path, system) : entry.size;
      kind = entry.is_dir ? "dir" : "file";
    }
    if (size > 0) items.push_back({rule.id, rule.name, rule.category, path, size, kind, std::nullopt});
  }
}

// Whether `path` is a direct child of the folder, written the way the scan writes it.
bool is_direct_child(const std::string& path, const std::string& folder) {
  const auto cut = path.find_last_of(platform::kPathSeparator);
  if (cut == std::string::npos) return false;
  const std::string name = path.substr(cut + 1);
  return !name.empty() && name != "." && name != ".." && join_path(folder, name) == path;
}

bool allowed_by_rules(const CleanItem& item, const std::vector<CleanRule>& rules, const EnvLookup& env) {
  for (const CleanRule& rule : rules) {
    if (rule.id != item.ruleId) continue;
    for (const CleanTarget& target : rule.targets) {
      auto folder = target_folder(target, env);
      if (!folder || !is_direct_child(item.path, *folder)) continue;
      if (target.kind == "children") return true;
      if (target.kind == "pattern" && wildcard_match(target.pattern, item.path.substr(folder->size() + 1))) return true;
    }
  }
  return false;
}

}  // namespace

std::uint64_t directory_size(const std::string& folder, const CleanSystem& system) {
  std::uint64_t total = 0;
  std::vector<std::string> pending{folder};
  platform::Listing listing;
  while (!pending.empty()) {
    const std::string current = std::move(pending.back());
    pending.pop_back();
    listing.clear();
    if (!system.list(current, listing)) continue;
    for (const auto& entry : listing.items) {
      if (entry.is_dir)
        pending.push_back(join_path(current, listing.name(entry)));
      else
        total += entry.size;
    }
  }
  return total;
}

std::optional<std::string> target_folder(const CleanTarget& target, const EnvLookup& env) {
  std::string folder = resolve_target_path(target.path, env);
  if (!std::filesystem::path(folder).is_absolute()) return std::nullopt;
  return folder;
}

CleanScanResult scan_clean_items(const CleanSystem& system) {
  CleanScanResult result;
  for (const CleanRule& rule : builtin_clean_rules()) {
    if (!rule.special) {
      for (const CleanTarget& target : rule.targets) scan_target(rule, target, system, result.items);
    } else if (*rule.special == kRecycleBinSpecial) {
      // This platform has one trash per user rather than one bin per drive.
      auto trash = system.trash_files_dir();
      const std::uint64_t total = trash && is_directory(trash->string()) ? directory_size(trash->string(), system) : 0;
      if (total > 0)
        result.items.push_back({rule.id, rule.name, rule.category, kRecycleBinPath, total, "recycle_bin", total});
    }
  }
  std::stable_sort(result.items.begin(), result.items.end(),
                   [](const CleanItem& a, const CleanItem& b) { return a.size > b.size; });
  for (const CleanItem& item : result.items) result.totalBytes += item.size;
  return result;
}

CleanOutcome execute_clean(const std::vector<CleanItem>& items, const CleanSystem& system) {
  CleanOutcome outcome;
  if (std::any_of(items.begin(), items.end(), [](const CleanItem& i) { return i.kind == "recycle_bin"; })) {
    if (auto emptied = system.empty_trash(); !emptied)
      outcome.errors.push_back(
          fmt::format("清空回收站失败: {}", fmt::format("SHEmptyRecycleBin 错误码 0x{:08X}", static_cast<std::uint32_t>(emptied.error().code))));
  }
  const std::vector<CleanRule> rules = builtin_clean_rules();
  for (const CleanItem& item : items) {
    if (item.kind == "recycle_bin") continue;
    if (!allowed_by_rules(item, rules, system.env)) {
      outcome.errors.push_back(fmt::format("{}: {}", item.path, "不在清理规则范围内"));
      continue;
    }
    if (auto moved = system.move_to_trash(item.path); moved)
      outcome.freedBytes += item.size;
    else
      outcome.errors.push_back(fmt::format("{}: {}", item.path, fmt::format("SHFileOperation 错误码 {}", moved.error().code)));
  }
  return outcome;
}

Json clean_scan_payload(const CleanScanResult& result) {
  // nlohmann's plain json keeps keys sorted; the payload goes out in that order.
  nlohmann::json items = nlohmann::json::array();
  for (const CleanItem& item : result.items) items.push_back(nlohmann::json(to_json(item)));
  nlohmann::json payload{{"items", std::move(items)}, {"totalBytes", result.totalBytes}};
  return Json(payload);
}

Json clean_done_payload(const CleanOutcome& outcome) {
  nlohmann::json payload{{"errors", outcome.errors}, {"freedBytes", outcome.freedBytes}};
  return Json(payload);
}

}  // namespace tallowmere
