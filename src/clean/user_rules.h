#pragma once
// Cleaning rules of the user's own (config.json's "cleanRules"): what they may
// name, and the rule records they become beside the built-in table.

#include <expected>
#include <string>
#include <vector>

#include "clean/rules.h"
#include "config/app_config.h"

namespace tallowmere {

inline constexpr const char* kUserRuleCategory = "自定义";
inline constexpr std::uint32_t kMaxUserRuleAgeDays = 3650;

// Whether the rule may be kept: a plain absolute folder that exists, is the user's own,
// is neither a system folder nor the home folder nor one holding it; a pattern that is
// one name; an age within bounds; an id of its own kind. The error is the text the
// user sees.
std::expected<void, std::string> check_user_rule(const UserCleanRule& rule);

// The same for a whole list, which must not repeat an id; the text names the rule's folder.
std::expected<void, std::string> check_user_rules(const std::vector<UserCleanRule>& rules);

// The record a rule becomes: its folder as the one target ("pattern" when it has one,
// else "children") with the age in hours.
CleanRule user_clean_rule(const UserCleanRule& rule);

// `table` followed, before its trash rule, by the rules that pass check_user_rule now
// (a folder may have changed since the rule was saved).
RuleTable with_user_rules(RuleTable table, const std::vector<UserCleanRule>& rules);

}  // namespace tallowmere
