#include "clean/scope.h"

#include <filesystem>

#include "util/path.h"

namespace tallowmere {
namespace {

bool is_absolute(std::string_view path) { return has_separator(path) && path_from_utf8(path).is_absolute(); }

}  // namespace

std::optional<std::string> target_folder(const CleanTarget& target, const EnvLookup& env,
                                         const std::vector<std::string>& placeholders) {
  const std::string expanded = resolve_target_path(target.path, env, placeholders);
  if (!is_absolute(expanded) || expanded.find('\0') != std::string::npos) return std::nullopt;
  const std::vector<std::string_view> parts = split_components(expanded);
  std::string folder(parts.front());
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].empty() || parts[i] == ".") continue;
    if (parts[i] == "..") return std::nullopt;
    append_component(folder, parts[i]);
  }
  if (folder.size() == parts.front().size()) append_component(folder, "");  // the root itself: "/" or "C:\"
  return folder;
}

std::optional<PathParts> plain_path_parts(std::string_view path) {
  if (!is_absolute(path) || path.find('\0') != std::string_view::npos) return std::nullopt;
  const std::vector<std::string_view> parts = split_components(path);
  if (parts.size() < 2) return std::nullopt;
  for (std::size_t i = 1; i < parts.size(); ++i)
    if (parts[i].empty() || parts[i] == "." || parts[i] == "..") return std::nullopt;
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
      const auto folder = target_folder(target, env, table.placeholders);
      if (!folder || *folder != parts->folder) continue;
      if (target.kind == "children") return {RuleScope::any_entry, target.unchanged_hours};
      if (target.kind == "pattern" && wildcard_match(target.pattern, parts->name))
        scope = {RuleScope::files_only, target.unchanged_hours};
    }
  }
  return scope;
}

}  // namespace tallowmere
