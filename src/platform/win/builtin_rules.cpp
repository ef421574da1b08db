/*
 * On Windows the built-in cleaning rules are the Windows rule table.
 */
#include "clean/rules.h"

namespace tallowmere {

RuleTable builtin_rule_table() { return windows_rule_table(); }

}  // namespace tallowmere
