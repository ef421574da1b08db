#pragma once
// The fixed table of what the cleaner may remove: well-known cache and
// temporary folders and the recycle bin. Data compiled into the program; no
// rule can be added or edited by the user.

#include <optional>
#include <string>
#include <vector>

namespace tallowmere {

struct CleanTarget {
  std::string path;     // may hold %TEMP%-style placeholders; "\" separates folders
  std::string kind;     // "children" or "pattern"
  std::string pattern;  // wildcard for "pattern" targets, "" otherwise

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("path", s.path);
    v("kind", s.kind);
    v("pattern", s.pattern);
  }
};

struct CleanRule {
  std::string id;
  std::string name;
  std::string category;
  std::string description;
  std::vector<CleanTarget> targets;
  std::optional<std::string> special;  // "recycle_bin" for the rule without targets

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("id", s.id);
    v("name", s.name);
    v("category", s.category);
    v("description", s.description);
    v("targets", s.targets);
    v("special", s.special);
  }
};

inline constexpr const char* kRecycleBinSpecial = "recycle_bin";

// A fresh copy of the 11 rules, in their fixed order.
std::vector<CleanRule> builtin_clean_rules();

}  // namespace tallowmere
