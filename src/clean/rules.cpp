#include "clean/rules.h"

namespace tallowmere {

RuleTable builtin_rule_table() {
#ifdef _WIN32
  return windows_rule_table();
#else
  return linux_rule_table();
#endif
}

std::vector<CleanRule> builtin_clean_rules() { return builtin_rule_table().rules; }

}  // namespace tallowmere
