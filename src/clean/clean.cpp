#include "clean/clean.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "util/path.h"

namespace tallowmere {
namespace {

bool is_directory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path_from_utf8(path), ec);  // follows links, as the target folders may be links
}

// Adds one item per listed entry of `folder` the target takes, and remembers what it is.
void scan_folder(const CleanRule& rule, const CleanTarget& target, const std::string& folder,
                 const CleanSystem& system, std::chrono::system_clock::time_point now, CleanScanResult& result) {
  if (!is_directory(folder)) return;
  // The execution reaches the folder again by this path, which has no link on it.
  auto real = platform::real_path(folder);
  if (!real || !system.can_trash_from(*real)) return;
  auto handle = platform::FolderHandle::open(*real);
  if (!handle) return;
  platform::Listing listing;
  if (!system.list(folder, listing)) return;
  const bool files_only = target.kind == "pattern";
  for (const auto& entry : listing.items) {
    const std::string name(listing.name(entry));
    if (files_only && (entry.is_dir || !wildcard_match(target.pattern, name))) continue;
    auto facts = handle->facts(name);
    if (!facts || !offered(*facts, target.unchanged_hours, now)) continue;
    if (files_only && facts->identity.type == platform::FileType::directory) continue;
    const std::string path = join_path(folder, name);
    const std::uint64_t size = entry.is_dir ? directory_size(path, system) : entry.size;
    if (size == 0) continue;
    const std::string_view kind = entry.is_dir ? kFolderItem : kFileItem;
    result.items.push_back({rule.id, rule.name, rule.category, path, size, std::string(kind), std::nullopt});
    result.seen[path] = {*real, name, handle->identity(), facts->identity};
  }
}

void scan_target(const CleanRule& rule, const CleanTarget& target, const std::vector<std::string>& placeholders,
                 const CleanSystem& system, std::chrono::system_clock::time_point now, CleanScanResult& result) {
  if (target.kind != "children" && target.kind != "pattern") return;
  const auto folders = target_folders(target, system.env, placeholders);
  if (!folders) return;
  if (!folders->below) return scan_folder(rule, target, folders->base, system, now, result);
  // Each subfolder (never a link) of the base, such as each profile of a browser.
  platform::Listing listing;
  if (!is_directory(folders->base) || !system.list(folders->base, listing)) return;
  for (const auto& entry : listing.items) {
    if (!entry.is_dir) continue;
    std::string folder = join_path(folders->base, listing.name(entry));
    for (const std::string& name : *folders->below) append_component(folder, name);
    scan_folder(rule, target, folder, system, now, result);
  }
}

// What the scan saw of the item, when the item may be acted on at all.
const platform::SeenEntry* admitted(const CleanItem& item, const ItemScope& scope, const SeenItems& seen) {
  if (scope.where == RuleScope::outside) return nullptr;
  const auto found = seen.find(item.path);
  if (found == seen.end()) return nullptr;
  if (scope.where == RuleScope::files_only && found->second.identity.type == platform::FileType::directory) return nullptr;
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

std::optional<std::string> system_env(const char* name) {
  auto value = platform::env(name);
  if (value || std::string_view(name) != "HOME") return value;
  auto home = platform::home_dir();
  return home ? std::optional<std::string>(utf8_from_path(*home)) : std::nullopt;
}

bool offered(const platform::EntryFacts& facts, std::uint32_t unchanged_hours, std::chrono::system_clock::time_point now) {
  if (!facts.ours || !facts.plain) return false;
  if (unchanged_hours == 0) return true;  // a time in the future matters only where age does
  const auto changed = std::chrono::system_clock::time_point(std::chrono::seconds(facts.last_change));
  return now - changed >= std::chrono::hours(unchanged_hours);
}

std::uint64_t trash_bytes(const CleanSystem& system) {
  std::uint64_t total = 0;
  for (const auto& files : system.trash_files_dirs(system.volumes())) {
    const std::string folder = utf8_from_path(files);
    if (is_directory(folder)) total += directory_size(folder, system);
  }
  return total;
}

CleanScanResult scan_clean_items(const CleanSystem& system) {
  CleanScanResult result;
  const RuleTable table = system.rules();
  const auto now = system.now();
  for (const CleanRule& rule : table.rules) {
    if (!rule.special) {
      for (const CleanTarget& target : rule.targets) scan_target(rule, target, table.placeholders, system, now, result);
    } else if (*rule.special == kRecycleBinSpecial) {
      const std::uint64_t total = trash_bytes(system);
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
    // Freed is what left the trash, measured around the emptying: a part that could not be
    // deleted, or what arrived since the scan, is counted as it really went.
    const std::uint64_t before = trash_bytes(system);
    if (auto emptied = system.empty_trash(system.volumes()); !emptied)
      outcome.errors.push_back(fmt::format("清空回收站失败: {}", trash_failure_text(emptied.error())));
    const std::uint64_t after = trash_bytes(system);
    outcome.freedBytes = before > after ? before - after : 0;
  }
  const RuleTable table = system.rules();
  const auto now = system.now();
  const auto refuse = [&](const CleanItem& item) {
    outcome.errors.push_back(fmt::format("{}: {}", item.path, "不在清理规则范围内"));
  };
  for (const CleanItem& item : items) {
    if (item.kind == kRecycleBinItem) continue;
    const ItemScope scope = rule_scope(item.ruleId, item.path, table, system.env);
    const platform::SeenEntry* entry = admitted(item, scope, seen);
    if (!entry) {
      refuse(item);
      continue;
    }
    // As the entry is now, just before it moves: a socket made in a listed folder, or a
    // file of another user put in it, keeps the whole folder where it is.
    const auto still_offered = [&](const platform::EntryFacts& facts) {
      return offered(facts, scope.unchanged_hours, now);
    };
    if (auto moved = system.move_to_trash(*entry, still_offered); moved)
      outcome.trashedBytes += item.size;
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
  nlohmann::json payload{
      {"errors", outcome.errors}, {"freedBytes", outcome.freedBytes}, {"trashedBytes", outcome.trashedBytes}};
  return Json(payload);
}

}  // namespace tallowmere
