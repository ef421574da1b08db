/*
 * Validates the user's own cleaning rules and turns them into rule records placed in the built-in
 * table. check_user_rule runs cheap text checks first and only then looks at the filesystem,
 * judging the folder by platform::real_path's result. check_user_rules applies it to a list and
 * also rejects repeated ids. with_user_rules rechecks each rule when the table is built and
 * silently drops those that no longer pass.
 */
#include "clean/user_rules.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "clean/scope.h"
#include "platform/folder_handle.h"
#include "platform/platform.h"
#include "util/path.h"
#include "util/utf8.h"

namespace tallowmere {
namespace {

constexpr std::size_t kMaxIdLength = 64;
constexpr std::size_t kMaxNameLength = 255;

// The id must start with "user-", be at most 64 bytes, and hold only lowercase ASCII letters,
// digits and hyphens.
bool is_user_rule_id(const std::string& id) {
  if (!id.starts_with("user-") || id.size() > kMaxIdLength) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Plain, absolute, and nothing that the rule machinery would read as a placeholder or a wildcard.
bool is_plain_folder_text(const std::string& folder) {
  if (!is_valid_utf8(folder) || folder.find('%') != std::string::npos) return false;
  // The rule machinery reads "\\" as the table's separator.
  if (platform::kPathSeparator != '\\' && folder.find('\\') != std::string::npos) return false;
  // plain_path_parts rejects relative paths, a trailing separator, and empty, "." or ".."
  // components; a "*" component is refused next because target_folders would read it as a
  // wildcard.
  const auto parts = plain_path_parts(folder);
  if (!parts) return false;
  for (std::string_view part : split_components(folder))
    if (part == "*") return false;
  return true;
}

// Prefix test on a component boundary: tree "/home" holds "/home/u" but not "/home2", and a tree
// ending in a separator, such as "/", holds every path it prefixes.
bool is_inside(std::string_view folder, std::string_view tree) {
  if (!folder.starts_with(tree)) return false;
  if (folder.size() == tree.size()) return true;
  return tree.ends_with(platform::kPathSeparator) || folder[tree.size()] == platform::kPathSeparator;
}

}  // namespace

std::expected<void, std::string> check_user_rule(const UserCleanRule& rule) {
  if (!is_user_rule_id(rule.id)) return std::unexpected(fmt::format("规则标识无效：{}", rule.id));
  // The root itself ("/", "C:\\") is no plain path with a name, but is refused as what it is.
  if (const auto parts = split_components(rule.folder); parts.size() == 2 && parts[1].empty() && has_separator(rule.folder))
    return std::unexpected(fmt::format("不能清理系统文件夹 {}", rule.folder));
  if (!is_plain_folder_text(rule.folder))
    return std::unexpected("文件夹须是完整的绝对路径（不含 .、..、% 和 * 这样的部分）");
  // An empty pattern passes and later means every entry of the folder; any other pattern must be
  // at most 255 bytes of UTF-8 with no NUL and no separator of either kind.
  if (rule.pattern.size() > kMaxNameLength || !is_valid_utf8(rule.pattern) || rule.pattern.find('\0') != std::string::npos ||
      rule.pattern.find('/') != std::string::npos || rule.pattern.find('\\') != std::string::npos)
    return std::unexpected("文件名模式只能是一个文件名，可含 * 和 ?");
  if (rule.minAgeDays > kMaxUserRuleAgeDays)
    return std::unexpected(fmt::format("最短未改动天数须在 0 到 {} 之间", kMaxUserRuleAgeDays));
  std::error_code ec;
  if (!std::filesystem::is_directory(path_from_utf8(rule.folder), ec)) return std::unexpected("文件夹不存在或不是文件夹");
  // The remaining checks compare platform::real_path's result, not the folder text as written.
  const auto real = platform::real_path(rule.folder);
  if (!real) return std::unexpected("文件夹不存在或不是文件夹");
  if (platform::is_system_folder(*real)) return std::unexpected(fmt::format("不能清理系统文件夹 {}", *real));
  const auto home = platform::home_dir();
  // When the home folder or its real path is unavailable, both home checks are skipped.
  const auto real_home = home ? platform::real_path(utf8_from_path(*home)) : std::nullopt;
  if (real_home && *real == *real_home) return std::unexpected("不能清理整个主文件夹，请选择其中的一个文件夹");
  // The arguments are (folder, tree), so this refuses a rule folder that contains the home folder,
  // such as "/" or "/home".
  if (real_home && is_inside(*real_home, *real)) return std::unexpected("该文件夹包含你的主文件夹，不能清理");
  if (!platform::is_own_folder(*real)) return std::unexpected("该文件夹属于其他用户，不能清理");
  return {};
}

std::expected<void, std::string> check_user_rules(const std::vector<UserCleanRule>& rules) {
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (auto checked = check_user_rule(rules[i]); !checked)
      return std::unexpected(fmt::format("{}: {}", rules[i].folder, checked.error()));
    // A repeated id is reported at its second occurrence, and only after that rule has itself
    // passed check_user_rule.
    for (std::size_t j = 0; j < i; ++j)
      if (rules[j].id == rules[i].id) return std::unexpected(fmt::format("{}: 规则标识重复", rules[i].folder));
  }
  return {};
}

CleanRule user_clean_rule(const UserCleanRule& rule) {
  std::string description = rule.pattern.empty() ? fmt::format("{} 中的每一项", rule.folder)
                                                  : fmt::format("{} 中名为 {} 的文件", rule.folder, rule.pattern);
  if (rule.minAgeDays > 0) description += fmt::format("（{} 天未改动的）", rule.minAgeDays);
  // Days become hours: the limit of 3650 days gives at most 87600.
  CleanTarget target{rule.folder, rule.pattern.empty() ? "children" : "pattern", rule.pattern, rule.minAgeDays * 24};
  return {rule.id, "自定义：" + last_component(rule.folder), kUserRuleCategory, std::move(description), {std::move(target)},
          std::nullopt, ""};
}

RuleTable with_user_rules(RuleTable table, const std::vector<UserCleanRule>& rules) {
  std::vector<CleanRule> own;
  for (const UserCleanRule& rule : rules)
    if (check_user_rule(rule)) own.push_back(user_clean_rule(rule));
  // The trash stays last.
  const auto trash = std::find_if(table.rules.begin(), table.rules.end(), [](const CleanRule& r) { return r.special.has_value(); });
  // When no rule has a special value, find_if returns end and the user rules are appended.
  table.rules.insert(trash, std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
  return table;
}

}  // namespace tallowmere
