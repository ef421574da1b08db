#include "clean/rules.h"

namespace tallowmere {

// builtin_rule_table() belongs to the platform layer: each system names its own table.
std::vector<CleanRule> builtin_clean_rules() { return builtin_rule_table().rules; }

}  // namespace tallowmere
