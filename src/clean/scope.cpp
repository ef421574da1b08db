/*
 * Turns rule-table target paths into plain absolute folder text and decides whether an item path
 * lies directly inside one of those folders. target_folder expands and normalises a single path.
 * target_folders splits a path at a lone "*" component and normalises only the part before it, and
 * is_target_folder compares an item's folder against that result. plain_path_parts splits an item
 * path into folder and name, and rule_scope chains these steps over each target of the named rule.
 */
#include "clean/scope.h"

#include <filesystem>

#include "util/path.h"

namespace tallowmere {
namespace {

// Both checks must pass: has_separator on the raw text, and std::filesystem's is_absolute on the
// converted path.
bool is_absolute(std::string_view path) { return has_separator(path) && path_from_utf8(path).is_absolute(); }

}  // namespace

std::optional<std::string> target_folder(const CleanTarget& target, const EnvLookup& env,
                                         const std::vector<std::string>& placeholders) {
  const std::string expanded = resolve_target_path(target.path, env, placeholders);
  if (!is_absolute(expanded) || expanded.find('\0') != std::string::npos) return std::nullopt;
  const std::vector<std::string_view> parts = split_components(expanded);
  // parts.front() is the root prefix, which is empty for "/"; each later part is appended with its
  // separator, so "/tmp//./x" becomes "/tmp/x".
  std::string folder(parts.front());
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].empty() || parts[i] == ".") continue;
    if (parts[i] == "..") return std::nullopt;
    append_component(folder, parts[i]);
  }
  if (folder.size() == parts.front().size()) append_component(folder, "");  // the root itself: "/" or "C:\"
  return folder;
}

std::optional<TargetFolders> target_folders(const CleanTarget& target, const EnvLookup& env,
                                            const std::vector<std::string>& placeholders) {
  const std::string path = with_separator(target.path, '\\');
  const std::vector<std::string_view> parts = split_components(path);
  // The search starts at 1, so the root prefix is never taken as the wildcard; star ends equal to
  // parts.size() when no component is exactly "*".
  std::size_t star = 1;
  while (star < parts.size() && parts[star] != "*") ++star;
  if (star == parts.size()) {
    auto folder = target_folder(target, env, placeholders);
    if (!folder) return std::nullopt;
    return TargetFolders{std::move(*folder), std::nullopt};
  }
  // The part before the "*" is an ordinary target folder; the parts after it are plain names.
  std::string before(parts.front());
  for (std::size_t i = 1; i < star; ++i) append_component(before, parts[i]);
  // The part before the star goes through target_folder with the target's other fields unchanged,
  // so placeholders are expanded there alone.
  auto base = target_folder({before, target.kind, target.pattern, target.unchanged_hours}, env, placeholders);
  if (!base) return std::nullopt;
  std::vector<std::string> below;
  for (std::size_t i = star + 1; i < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    // A second "*", a "." or a ".." after the star makes the whole target unusable rather than
    // being skipped.
    if (parts[i] == "." || parts[i] == ".." || parts[i] == "*") return std::nullopt;
    below.emplace_back(parts[i]);
  }
  return TargetFolders{std::move(*base), std::move(below)};
}

// Example: base "/h/p", below {"Cache"}, folder "/h/p/Default/Cache". After the base and one
// separator, rest is "Default/Cache"; the tail "/Cache" is removed and "Default" remains as one
// real component, so the result is true.
bool is_target_folder(const TargetFolders& folders, std::string_view folder) {
  if (!folders.below) return folder == folders.base;
  std::string_view rest = folder;
  if (!rest.starts_with(folders.base)) return false;
  rest.remove_prefix(folders.base.size());
  // After the base (the root keeps its separator): one separator unless the base ends in one.
  if (!folders.base.ends_with(platform::kPathSeparator)) {
    if (!rest.starts_with(platform::kPathSeparator)) return false;
    rest.remove_prefix(1);
  }
  std::string tail;
  for (const std::string& name : *folders.below) (tail += platform::kPathSeparator) += name;
  if (!rest.ends_with(tail)) return false;
  rest.remove_suffix(tail.size());
  return !rest.empty() && rest != "." && rest != ".." && rest.find(platform::kPathSeparator) == std::string_view::npos;
}

std::optional<PathParts> plain_path_parts(std::string_view path) {
  if (!is_absolute(path) || path.find('\0') != std::string_view::npos) return std::nullopt;
  const std::vector<std::string_view> parts = split_components(path);
  if (parts.size() < 2) return std::nullopt;
  for (std::size_t i = 1; i < parts.size(); ++i)
    if (parts[i].empty() || parts[i] == "." || parts[i] == "..") return std::nullopt;
  // cut is the index of the last separator. For "/a/b" the parts are "", "a", "b", so cut is
  // 4-1-1=2 and the folder is "/a"; for "/x" it is 0, so the size is raised to 1.
  const std::size_t cut = path.size() - parts.back().size() - 1;
  // A child of the root keeps the root's separator: "/x" lies in "/".
  const std::size_t folder_size = parts.size() == 2 ? cut + 1 : cut;
  return PathParts{path.substr(0, folder_size), parts.back()};
}

ItemScope rule_scope(std::string_view rule_id, std::string_view path, const RuleTable& table, const EnvLookup& env) {
  const auto parts = plain_path_parts(path);
  if (!parts) return {};
  ItemScope scope;
  for (const CleanRule& rule : table.rules) {
    if (rule.id != rule_id) continue;
    for (const CleanTarget& target : rule.targets) {
      const auto folders = target_folders(target, env, table.placeholders);
      if (!folders || !is_target_folder(*folders, parts->folder)) continue;
      // A "children" target returns at once. A pattern match only records its scope and the loop
      // goes on, so a later children target still wins and a later matching pattern replaces the
      // hours.
      if (target.kind == "children") return {RuleScope::any_entry, target.unchanged_hours};
      if (target.kind == "pattern" && wildcard_match(target.pattern, parts->name))
        scope = {RuleScope::files_only, target.unchanged_hours};
    }
  }
  return scope;
}

}  // namespace tallowmere
