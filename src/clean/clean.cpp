#include "clean/clean.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "util/path.h"

namespace tallowmere {
namespace {

bool is_directory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);  // follows links, as the target folders may be links
}

// Adds one item per listed entry the target takes, and remembers what it is.
void scan_target(const CleanRule& rule, const CleanTarget& target, const CleanSystem& system, CleanScanResult& result) {
  if (target.kind != "children" && target.kind != "pattern") return;
  auto folder = target_folder(target, system.env);
  if (!folder || !is_directory(*folder)) return;
  // The execution reaches the folder again by this path, which has no link on it.
  auto real = platform::real_path(*folder);
  if (!real) return;
  auto handle = platform::FolderHandle::open(*real);
  if (!handle) return;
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
      kind = kFileItem;
    } else {
      size = entry.is_dir ? directory_size(path, system) : entry.size;
      kind = entry.is_dir ? kFolderItem : kFileItem;
    }
    if (size == 0) continue;
    auto identity = handle->entry(name);
    if (!identity || (target.kind == "pattern" && identity->type == platform::FileType::directory)) continue;
    result.items.push_back({rule.id, rule.name, rule.category, path, size, kind, std::nullopt});
    result.seen[path] = {*real, name, handle->identity(), *identity};
  }
}

// What the scan saw of the item, when the item may be acted on at all.
const platform::SeenEntry* admitted(const CleanItem& item, const std::vector<CleanRule>& rules, const SeenItems& seen,
                                    const EnvLookup& env) {
  const RuleScope scope = rule_scope(item.ruleId, item.path, rules, env);
  if (scope == RuleScope::outside) return nullptr;
  const auto found = seen.find(item.path);
  if (found == seen.end()) return nullptr;
  if (scope == RuleScope::files_only && found->second.identity.type == platform::FileType::directory) return nullptr;
  return &found->second;
}

// The system's text, or what stayed in the trash: the first few and how many in all.
std::string trash_failure_text(const platform::TrashFailure& failure) {
  if (failure.left.empty()) return failure.text;
  constexpr std::size_t kShown = 10;
  std::string text = fmt::format("{} 项未能删除: ", failure.left.size());
  for (std::size_t i = 0; i < failure.left.size() && i < kShown; ++i) text += (i ? "; " : "") + failure.left[i];
  if (failure.left.size() > kShown) text += "; …";
  return text;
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

CleanScanResult scan_clean_items(const CleanSystem& system) {
  CleanScanResult result;
  for (const CleanRule& rule : builtin_clean_rules()) {
    if (!rule.special) {
      for (const CleanTarget& target : rule.targets) scan_target(rule, target, system, result);
    } else if (*rule.special == kRecycleBinSpecial) {
      // This platform has one trash per user rather than one bin per drive.
      const auto trash = system.trash_files_dir();
      const std::string folder = trash ? utf8_from_path(*trash) : std::string();
      const std::uint64_t total = trash && is_directory(folder) ? directory_size(folder, system) : 0;
      if (total > 0)
        result.items.push_back({rule.id, rule.name, rule.category, kRecycleBinPath, total, std::string(kRecycleBinItem), total});
    }
  }
  std::stable_sort(result.items.begin(), result.items.end(),
                   [](const CleanItem& a, const CleanItem& b) { return a.size > b.size; });
  for (const CleanItem& item : result.items) result.totalBytes += item.size;
  return result;
}

CleanOutcome execute_clean(const std::vector<CleanItem>& items, const SeenItems& seen, const CleanSystem& system) {
  CleanOutcome outcome;
  if (std::any_of(items.begin(), items.end(), [](const CleanItem& i) { return i.kind == kRecycleBinItem; })) {
    if (auto emptied = system.empty_trash(); !emptied)
      outcome.errors.push_back(fmt::format("清空回收站失败: {}", trash_failure_text(emptied.error())));
  }
  const std::vector<CleanRule> rules = builtin_clean_rules();
  const auto refuse = [&](const CleanItem& item) {
    outcome.errors.push_back(fmt::format("{}: {}", item.path, "不在清理规则范围内"));
  };
  for (const CleanItem& item : items) {
    if (item.kind == kRecycleBinItem) continue;
    const platform::SeenEntry* entry = admitted(item, rules, seen, system.env);
    if (!entry) {
      refuse(item);
      continue;
    }
    if (auto moved = system.move_to_trash(*entry); moved)
      outcome.freedBytes += item.size;
    else if (moved.error().changed)
      refuse(item);
    else
      outcome.errors.push_back(
          fmt::format("{}: {}", item.path, fmt::format("SHFileOperation 错误码 {}", moved.error().failure.code)));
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
