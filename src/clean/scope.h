#pragma once
// Where the cleaner may act: the folders its rules name, written plainly, and
// whether an item from outside lies directly in one of them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clean/matching.h"
#include "clean/rules.h"

namespace tallowmere {

// A target's folder on this machine, written plainly: placeholders expanded,
// absolute, single separators, no "." component and no separator at the end.
// nullopt when that is not possible: an unset variable leaves its placeholder,
// which must never be taken as a folder relative to wherever the program runs,
// and where a ".." leads depends on links, so it is not taken either.
std::optional<std::string> target_folder(const CleanTarget& target, const EnvLookup& env,
                                         const std::vector<std::string>& placeholders);

// The folders a target names on this machine. A table path may hold one component that
// is exactly "*" (each profile of a browser): then every subfolder of `base` that is no
// link, followed by the components of `below`. Only the table's own text can make a "*":
// placeholders are expanded in the part before it alone.
struct TargetFolders {
  std::string base;
  std::optional<std::vector<std::string>> below;
};
std::optional<TargetFolders> target_folders(const CleanTarget& target, const EnvLookup& env,
                                            const std::vector<std::string>& placeholders);
// Whether the plainly written `folder` is one of them.
bool is_target_folder(const TargetFolders& folders, std::string_view folder);

// An absolute path without U+0000 and without empty, "." or ".." components,
// split at its last separator; nullopt for any other path.
struct PathParts {
  std::string_view folder;  // the root keeps its separator ("/")
  std::string_view name;
};
std::optional<PathParts> plain_path_parts(std::string_view path);

enum class RuleScope {
  outside,     // no target of the rule takes the path
  files_only,  // only a pattern target takes it: a folder there is not the rule's
  any_entry,   // a "children" target takes it
};
struct ItemScope {
  RuleScope where = RuleScope::outside;
  std::uint32_t unchanged_hours = 0;  // of the target that takes the path
  bool operator==(const ItemScope&) const = default;
};
// Where `path` lies for the rule `rule_id`: it must be written plainly and be a
// direct child of one of the rule's target folders (is_target_folder), and match the pattern of a
// "pattern" target by its whole final name.
ItemScope rule_scope(std::string_view rule_id, std::string_view path, const RuleTable& table, const EnvLookup& env);

}  // namespace tallowmere
