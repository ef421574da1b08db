#pragma once
// The fixed table of what the cleaner may remove: well-known cache and
// temporary folders and the trash. Data compiled into the program; no rule can
// be added or edited here (the user's own rules live in the settings). Each system has
// its own table of the same 11 rules (ids, order, categories, record shape), naming that
// system's locations of the same nature; Linux adds the caches of programs of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallowmere {

struct CleanTarget {
  std::string path;     // may hold %NAME% placeholders; "\" or "/" separates folders
  std::string kind;     // "children" or "pattern"
  std::string pattern;  // wildcard for "pattern" targets, "" otherwise
  // Entries changed within this many hours are left (0: no limit). Temporary
  // folders hold files of programs still running; not sent to the page.
  std::uint32_t unchanged_hours = 0;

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
  // The name the command line also takes, in this system's words ("font-cache" for the
  // rule whose id was coined for Windows' prefetch files); empty when the id says it. The
  // id stays what is stored and sent.
  std::string alias{};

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

// A table with the variables its placeholders name, in the order they are expanded.
struct RuleTable {
  std::vector<CleanRule> rules;
  std::vector<std::string> placeholders;
};

// Windows: TEMP, LOCALAPPDATA, APPDATA, WINDIR, SYSTEMROOT, PROGRAMDATA.
RuleTable windows_rule_table();
// Linux: TMPDIR, XDG_CACHE_HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, HOME (defaults in matching.h).
RuleTable linux_rule_table();
// This system's table (defined by the platform layer).
RuleTable builtin_rule_table();

// A fresh copy of this system's rules, in their fixed order, the trash last.
std::vector<CleanRule> builtin_clean_rules();

}  // namespace tallowmere
