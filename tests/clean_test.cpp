// The cleaner over real folders: rule folders come from placeholder variables
// that point into a scratch folder, the trash is the scratch home's own.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <algorithm>

#include "clean/clean.h"
#include "commands/router.h"
#include "hosted_app.h"
#include "test_support.h"
#include "util/path.h"

namespace tallowmere {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Fills the file with `size` copies of 'c', so its byte count is exactly the size given; every
// size the scans below expect comes from these calls.
void write_bytes(const fs::path& path, std::size_t size) { test::write_text(path, std::string(size, 'c')); }

// Uses lstat, so a symlink gives its own inode rather than its target's. A path that cannot be
// read gives 0.
std::uint64_t inode_of(const fs::path& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Stands in for the process environment: the closure owns the moved map. A name that is absent
// gives nullopt, while a name that is present returns its value even when that value is an empty
// string, which lets the Linux cases tell "set but empty" from "unset".
EnvLookup lookup_in(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// The ids both tables share, in Windows table order with recycle-bin last; linux_ids depends on
// that last position.
const std::vector<std::string> kRuleIds = {"win-temp",  "sys-temp",     "wu-download", "do-cache",
                                            "minidump",  "prefetch",     "thumbs",      "d3dscache",
                                            "chrome-cache", "edge-cache", "recycle-bin"};

// Linux's own, between the shared ones and the trash.
const std::vector<std::string> kLinuxRuleIds = {"firefox-cache", "thunderbird-cache", "go-build-cache",
                                                "yarn-cache",    "pnpm-cache",        "vscode-cache"};

// The shared ids in their order, Linux's own before the trash.
std::vector<std::string> linux_ids() {
  // Takes every shared id except the trailing recycle-bin (end() - 1 needs a non-empty list),
  // appends Linux's own and puts the trash back at the end: 10 shared + 6 own + recycle-bin gives
  // 17 ids.
  std::vector<std::string> ids(kRuleIds.begin(), kRuleIds.end() - 1);
  ids.insert(ids.end(), kLinuxRuleIds.begin(), kLinuxRuleIds.end());
  ids.push_back(kRuleIds.back());
  return ids;
}

// Goes through the router as a caller would. The listing follows the Linux order, its JSON keys
// come out in declaration order, and only the trash rule is special.
TEST(CleanRules, ListedInTheirFixedOrder) {
  AppContext app;
  Router router(app);
  auto first = router.dispatch("clean_list_rules", "{}");
  ASSERT_EQ(first.status, ReplyStatus::ok);
  const Json& rules = first.value;
  ASSERT_EQ(rules.size(), linux_ids().size());
  std::vector<std::string> ids;
  for (const auto& rule : rules) ids.push_back(rule["id"]);
  EXPECT_EQ(ids, linux_ids());
  std::vector<std::string> keys;
  for (const auto& [key, value] : rules[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "category", "description", "targets", "special"}));
  std::vector<std::string> target_keys;
  for (const auto& [key, value] : rules[0]["targets"][0].items()) target_keys.push_back(key);
  EXPECT_EQ(target_keys, (std::vector<std::string>{"path", "kind", "pattern"}));  // the hours stay on this side
  // The first rule's target is sent with its placeholder still unexpanded; folders are resolved
  // only when scanning or executing.
  EXPECT_EQ(dump_compact(rules[0]["targets"]), R"([{"path":"%TMPDIR%","kind":"children","pattern":""}])");
  EXPECT_EQ(rules.back()["targets"], Json::array());
  EXPECT_EQ(rules.back()["special"], "recycle_bin");
  // The bound i + 1 < size leaves out the last rule, which is the only one whose "special" is set.
  for (std::size_t i = 0; i + 1 < rules.size(); ++i) EXPECT_TRUE(rules[i]["special"].is_null()) << i;
  // A second dispatch must give byte-identical output, so the listing holds no state that changes
  // from call to call.
  EXPECT_EQ(dump_compact(router.dispatch("clean_list_rules", "{}").value), dump_compact(rules));
}

// Compares the two tables rule by rule. A shared id must agree in category, specialness and
// whether it has targets. A Linux-only id must be ordinary and have a name of its own. Linux paths
// must be absolute or start with a placeholder the table knows.
TEST(CleanRules, BothTablesShareIdsOrderCategoriesAndShape) {
  const RuleTable windows = windows_rule_table();
  const RuleTable linux = linux_rule_table();
  ASSERT_EQ(windows.rules.size(), 11u);
  std::vector<std::string> linux_table_ids;
  for (const CleanRule& rule : linux.rules) linux_table_ids.push_back(rule.id);
  ASSERT_EQ(linux_table_ids, linux_ids());
  for (const CleanRule& l : linux.rules) {
    const auto shared = std::find(kRuleIds.begin(), kRuleIds.end(), l.id);
    if (shared != kRuleIds.end()) {
      const CleanRule& w = windows.rules[shared - kRuleIds.begin()];
      EXPECT_EQ(w.id, l.id);
      EXPECT_EQ(l.category, w.category) << l.id;
      EXPECT_EQ(l.special, w.special) << l.id;
      EXPECT_EQ(l.targets.empty(), w.targets.empty()) << l.id;
    } else {
      // Linux's own rules: ordinary, with names and categories of their own.
      EXPECT_FALSE(l.special) << l.id;
      EXPECT_FALSE(l.targets.empty()) << l.id;
      // No Linux-only rule may reuse the display name of any Windows rule.
      for (const CleanRule& w : windows.rules) EXPECT_NE(l.name, w.name) << l.id;
    }
    // The Linux table never names the other system.
    for (const std::string& text : {l.name, l.description}) EXPECT_EQ(text.find("Windows"), std::string::npos) << text;
    for (const CleanTarget& target : l.targets) {
      // Linux targets are absolute or begin with a placeholder, and they never hold a backslash.
      EXPECT_TRUE(target.path.starts_with('/') || target.path.starts_with('%')) << target.path;
      EXPECT_EQ(target.path.find('\\'), std::string::npos) << target.path;
      // The pattern is empty exactly when the kind is "children": pattern targets always carry one
      // and folder targets never do.
      EXPECT_EQ(target.pattern.empty(), target.kind == "children") << target.path;
      // Every placeholder is one the table expands.
      for (std::size_t at = target.path.find('%'); at != std::string::npos;) {
        const std::size_t end = target.path.find('%', at + 1);
        ASSERT_NE(end, std::string::npos) << target.path;
        const std::string name = target.path.substr(at + 1, end - at - 1);
        EXPECT_NE(std::find(linux.placeholders.begin(), linux.placeholders.end(), name), linux.placeholders.end()) << name;
        at = target.path.find('%', end + 1);
      }
    }
  }
  std::vector<std::string> windows_ids;
  for (const CleanRule& rule : windows.rules) windows_ids.push_back(rule.id);
  EXPECT_EQ(windows_ids, kRuleIds);
  // Only the Linux temp rules carry an age limit, 24 hours for the first and one week (168) for
  // the second. Every Windows target has 0.
  EXPECT_EQ(linux.rules[0].targets[0].unchanged_hours, 24u);
  EXPECT_EQ(linux.rules[1].targets[0].unchanged_hours, 7u * 24u);
  for (const CleanRule& rule : windows.rules)
    for (const CleanTarget& target : rule.targets) EXPECT_EQ(target.unchanged_hours, 0u) << target.path;
  // The Windows table word for word where it is most particular.
  EXPECT_EQ(windows.placeholders,
            (std::vector<std::string>{"TEMP", "LOCALAPPDATA", "APPDATA", "WINDIR", "SYSTEMROOT", "PROGRAMDATA"}));
  // An exact compact dump of the first Windows rule: keys in declaration order and "special"
  // written as null.
  EXPECT_EQ(dump_compact(to_json(windows.rules[0])),
            R"({"id":"win-temp","name":"Windows 用户临时文件","category":"系统","description":"%TEMP% 目录下的临时文件（正在使用的文件会自动跳过）","targets":[{"path":"%TEMP%","kind":"children","pattern":""}],"special":null})");
  // Rule 4 is minidump; its second target is the single MEMORY.DMP file matched by pattern in
  // WINDIR.
  EXPECT_EQ(dump_compact(to_json(windows.rules[4].targets[1])), R"({"path":"%WINDIR%","kind":"pattern","pattern":"MEMORY.DMP"})");
  // The raw string doubles each backslash because JSON escapes it; the stored path holds single
  // backslashes.
  EXPECT_EQ(dump_compact(to_json(windows.rules[8].targets)),
            R"([{"path":"%LOCALAPPDATA%\\Google\\Chrome\\User Data\\Default\\Cache\\Cache_Data","kind":"children","pattern":""},{"path":"%LOCALAPPDATA%\\Google\\Chrome\\User Data\\Default\\Code Cache","kind":"children","pattern":""}])");
  // The recycle-bin description is checked verbatim.
  EXPECT_EQ(windows.rules[10].description, "清空所有盘的回收站（回收站内容本已删除，此操作不可恢复）");
}

// The table's names are tried in the table's order. For each name, both the all-upper and the
// all-lower spelling are replaced, while mixed case is left alone. An unset variable, or a value
// that is not valid UTF-8 (\xff never is), leaves its placeholder as written.
TEST(CleanMatching, PlaceholdersExpandInTheirOrderAndCase) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* path;
    const char* expanded;
  };
  const Case cases[] = {
      {{{"TEMP", "/t"}}, "%TEMP%\\x", "/t\\x"},
      {{{"TEMP", "/t"}}, "%temp%|%TEMP%|%Temp%", "/t|/t|%Temp%"},
      {{}, "%TEMP%\\x", "%TEMP%\\x"},
      {{{"TEMP", "bad\xff"}}, "%TEMP%", "%TEMP%"},
      // A later variable acts on what an earlier value brought in, never the other way round.
      {{{"TEMP", "%WINDIR%\\tmp"}, {"WINDIR", "/w"}}, "%TEMP%", "/w\\tmp"},
      {{{"WINDIR", "%TEMP%"}, {"TEMP", "/t"}}, "%WINDIR%", "%TEMP%"},
      {{{"LOCALAPPDATA", "/l"}, {"APPDATA", "/a"}, {"SYSTEMROOT", "/s"}, {"PROGRAMDATA", "/p"}},
       "%LOCALAPPDATA%%APPDATA%%SYSTEMROOT%%PROGRAMDATA%%USERPROFILE%", "/l/a/s/p%USERPROFILE%"},
  };
  // Expansion order comes from this list: TEMP precedes WINDIR, which is why a TEMP value holding
  // %WINDIR% still expands and the reverse does not.
  const std::vector<std::string> names = windows_rule_table().placeholders;
  for (const Case& c : cases) EXPECT_EQ(expand_env_placeholders(c.path, lookup_in(c.env), names), c.expanded) << c.path;
  // resolve_target_path goes one step further and turns the table's backslash separators into '/'.
  EXPECT_EQ(resolve_target_path("%TEMP%\\a\\b", lookup_in({{"TEMP", "/t"}}), names), "/t/a/b");
  // A value keeps its own characters: only the table's separators are rewritten.
  EXPECT_EQ(resolve_target_path("%TEMP%\\a", lookup_in({{"TEMP", "/t\\u"}}), names), "/t\\u/a");
}

// Linux placeholders fall back when unset or empty: TMPDIR becomes /tmp and the XDG folders become
// HOME plus .cache, .config or .local/share. A trailing '/' on HOME is not doubled ("/h/" gives
// "/h/.cache"). Relative XDG values count as unset, and without HOME no default exists.
TEST(CleanMatching, LinuxPlaceholdersFallBackToTheXdgDefaults) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* path;
    const char* expanded;
  };
  const Case cases[] = {
      {{{"HOME", "/h"}}, "%TMPDIR%|%XDG_CACHE_HOME%|%XDG_CONFIG_HOME%|%XDG_DATA_HOME%|%HOME%",
       "/tmp|/h/.cache|/h/.config|/h/.local/share|/h"},
      {{{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}}, "%XDG_DATA_HOME%/pnpm", "/d/pnpm"},
      {{{"HOME", "/h/"}, {"TMPDIR", ""}}, "%TMPDIR%|%XDG_CACHE_HOME%", "/tmp|/h/.cache"},
      {{{"HOME", "/h"}, {"TMPDIR", "/t"}, {"XDG_CACHE_HOME", "/c"}, {"XDG_CONFIG_HOME", "/k"}},
       "%TMPDIR%|%XDG_CACHE_HOME%|%XDG_CONFIG_HOME%", "/t|/c|/k"},
      // Relative XDG values are to be ignored; without a home there is no default.
      {{{"HOME", "/h"}, {"XDG_CACHE_HOME", "cache"}, {"XDG_CONFIG_HOME", ""}}, "%XDG_CACHE_HOME%|%XDG_CONFIG_HOME%",
       "/h/.cache|/h/.config"},
      {{}, "%XDG_CACHE_HOME%/x|%HOME%", "%XDG_CACHE_HOME%/x|%HOME%"},
      {{{"HOME", "/h"}}, "%TEMP%|%LOCALAPPDATA%", "%TEMP%|%LOCALAPPDATA%"},
  };
  // Windows names such as TEMP are not in this list, so the last case leaves them untouched.
  const std::vector<std::string> names = linux_rule_table().placeholders;
  for (const Case& c : cases) EXPECT_EQ(expand_env_placeholders(c.path, lookup_in(c.env), names), c.expanded) << c.path;
}

// A pattern must cover the whole name. '*' takes any run, including an empty one. '?' takes
// exactly one UTF-8 character, so "文", three bytes long, counts once. Case folds for ASCII letters
// only. An empty pattern matches only an empty name.
TEST(CleanMatching, Wildcards) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"thumbcache_*.db", "thumbcache_1024.db", true},
      {"thumbcache_*.db", "THUMBCACHE_IDX.DB", true},
      {"thumbcache_*.db", "thumbcache_.db", true},
      {"thumbcache_*.db", "iconcache_1.db", false},
      {"*.pf", "APP.PF", true},
      {"*.pf", "app.pf.bak", false},
      {"MEMORY.DMP", "memory.dmp", true},
      {"MEMORY.DMP", "MEMORY.DMP.old", false},
      {"*.dmp", "a.dmp.dmp", true},
      {"?.txt", "文.txt", true},  // one character, however many bytes
      {"?.txt", "ab.txt", false},
      {"a*b*c", "axxbyybzc", true},
      {"a*b*c", "axxcyyb", false},
      {"*", "", true},
      {"?", "", false},
      {"", "", true},
      {"", "a", false},
      {"É", "é", false},  // only ASCII letters fold
  };
  for (const Case& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
}

// target_folder turns a resolved target into one absolute folder. It drops trailing separators,
// "." and empty components, and it collapses "//" to "/". It refuses "..", relative values and
// empty values with nullopt.
TEST(CleanScope, TargetFoldersAreWrittenPlainly) {
  struct Case {
    const char* temp;
    std::optional<std::string> folder;
  };
  const Case cases[] = {
      {"/t", "/t"},
      {"/t/", "/t"},  // a value ending in a separator
      {"/a/.//b//", "/a/b"},
      {"/", "/"},
      {"//", "/"},
      {"/a/../b", std::nullopt},  // where ".." leads depends on links
      {"t", std::nullopt},
      {"", std::nullopt},
  };
  // The braces build a target from path, kind and pattern, with TEMP the only name expanded.
  for (const Case& c : cases)
    EXPECT_EQ(target_folder({"%TEMP%", "children", ""}, lookup_in({{"TEMP", c.temp}}), {"TEMP"}), c.folder) << c.temp;
  // When TEMP is unset the placeholder stays, and the leftover text, being relative, is refused
  // instead of read against the working folder.
  EXPECT_EQ(target_folder({"%TEMP%\\x", "children", ""}, lookup_in({}), {"TEMP"}), std::nullopt);
}

TEST(CleanScope, AnItemMustLieDirectlyWhereItsRuleLooks) {
  // Both variables end in a separator: neither may refuse a real item nor shift the name matched.
  const EnvLookup env = lookup_in({{"TEMP", "/t/"}, {"WINDIR", "/w/"}});
  // rule_scope decides where an item stands: directly inside a "children" target (any entry), a
  // file directly matching a pattern target (files only), or outside. The path must be spelled
  // exactly, with no ".", "..", empty component, trailing '/' or NUL, and it must sit one level
  // below the folder.
  const RuleTable table = windows_rule_table();
  struct Case {
    const char* rule;
    std::string path;
    RuleScope scope;
  };
  const Case cases[] = {
      {"win-temp", "/t/a", RuleScope::any_entry},
      {"minidump", "/w/MEMORY.DMP", RuleScope::files_only},
      {"minidump", "/w/memory.dmp", RuleScope::files_only},
      {"minidump", "/w/AMEMORY.DMP", RuleScope::outside},
      {"minidump", "/w/Minidump/x.dmp", RuleScope::files_only},
      {"minidump", "/w/Minidump/x.dmp.txt", RuleScope::outside},
      {"sys-temp", "/w/Temp/a", RuleScope::any_entry},
      {"sys-temp", "/t/a", RuleScope::outside},  // another rule's folder
      {"no-such-rule", "/t/a", RuleScope::outside},
      {"win-temp", "/t/a\0/etc"s, RuleScope::outside},
      {"win-temp", "/t/a\0"s, RuleScope::outside},
      {"win-temp", "/t/../t/a", RuleScope::outside},
      {"win-temp", "/t/../etc", RuleScope::outside},
      {"win-temp", "/t/..", RuleScope::outside},
      {"win-temp", "/t/./a", RuleScope::outside},
      {"win-temp", "/t//a", RuleScope::outside},
      {"win-temp", "/t/a/", RuleScope::outside},
      {"win-temp", "/t/a/b", RuleScope::outside},
      {"win-temp", "/t", RuleScope::outside},
      {"win-temp", "t/a", RuleScope::outside},
      {"win-temp", "", RuleScope::outside},
  };
  // Only the `where` part is compared here; the hours are checked below.
  for (const Case& c : cases) EXPECT_EQ(rule_scope(c.rule, c.path, table, env).where, c.scope) << c.rule << " " << c.path;
  // With TEMP set to "/", any name directly under the root belongs to win-temp.
  EXPECT_EQ(rule_scope("win-temp", "/x", table, lookup_in({{"TEMP", "/"}})).where, RuleScope::any_entry);
  // An item carries the hours of the target that takes it.
  const EnvLookup home = lookup_in({{"HOME", "/h"}, {"TMPDIR", "/t"}});
  // The matched target's age limit travels with the item: 24 hours for the Linux win-temp rule and
  // 168 for sys-temp under /var/tmp.
  EXPECT_EQ(rule_scope("win-temp", "/t/a", linux_rule_table(), home), (ItemScope{RuleScope::any_entry, 24}));
  EXPECT_EQ(rule_scope("sys-temp", "/var/tmp/a", linux_rule_table(), home), (ItemScope{RuleScope::any_entry, 168}));
  // The thumbs target is a pattern rule with no age limit, so it takes files only and carries 0
  // hours.
  EXPECT_EQ(rule_scope("thumbs", "/h/.cache/thumbnails/normal/a.png", linux_rule_table(), home),
            (ItemScope{RuleScope::files_only, 0}));
  // A "*" in a target is one folder name, any but "." and "..", and only that.
  const std::pair<const char*, RuleScope> profiles[] = {
      {"/h/.cache/mozilla/firefox/p1.default/cache2/entries", RuleScope::any_entry},
      {"/h/.cache/mozilla/firefox/p1.default/cache2", RuleScope::outside},
      {"/h/.cache/mozilla/firefox/cache2/entries", RuleScope::outside},
      {"/h/.cache/mozilla/firefox/a/b/cache2/entries", RuleScope::outside},
      {"/h/.cache/mozilla/firefox/p1/cache2x/entries", RuleScope::outside},
      {"/h/.cache/mozilla/firefox/../cache2/entries", RuleScope::outside},
      {"/h/.cache/mozilla/firefoxp/cache2/entries", RuleScope::outside},
  };
  // Firefox's target has a '*' component. It matches exactly one real folder name: not zero names,
  // not two, not "..", and not part of a name.
  for (const auto& [path, scope] : profiles)
    EXPECT_EQ(rule_scope("firefox-cache", path, linux_rule_table(), home).where, scope) << path;
  // The Go build cache also carries the 24-hour limit.
  EXPECT_EQ(rule_scope("go-build-cache", "/h/.cache/go-build/0a", linux_rule_table(), home), (ItemScope{RuleScope::any_entry, 24}));
  // A "*" that a variable brings is a name like any other.
  const RuleTable starred{{{"star", "", "", "", {{"%TMPDIR%/x", "children", "", 0}}, std::nullopt, ""}}, {"TMPDIR"}};
  // The '*' here arrives inside the TMPDIR value, so it must appear literally in the item's path;
  // "/t/p/x/a" is therefore outside.
  EXPECT_EQ(rule_scope("star", "/t/*/x/a", starred, lookup_in({{"TMPDIR", "/t/*"}})).where, RuleScope::any_entry);
  EXPECT_EQ(rule_scope("star", "/t/p/x/a", starred, lookup_in({{"TMPDIR", "/t/*"}})).where, RuleScope::outside);
}

class Cleaning : public ::testing::Test {
 protected:
  // The Windows table over scratch folders: its rules are the most particular, and the
  // machinery is the same for both. Only the home trash: never the machine's volumes.
  Cleaning() {
    // Rules come from the Windows table, and the empty volume list below leaves the home trash as
    // the only one touched.
    system.rules = windows_rule_table;
    system.volumes = [] { return std::vector<platform::MountedVolume>{}; };
    // Only these three variables are set; every other placeholder stays unexpanded, and rules that
    // depend on them find nothing.
    system.env = lookup_in({{"TEMP", temp.string()}, {"WINDIR", windir.string()}, {"LOCALAPPDATA", local.string()}});
    fs::create_directories(temp);
    fs::create_directories(windir);
    // The trash folder has to exist so a scan can read it even when it holds nothing.
    fs::create_directories(*platform::trash_files_dir());
    // Clears GLib's whole trash (files and info) so that anything found there afterwards was moved
    // by this test.
    fs::remove_all(moved_to().parent_path());
  }

  // Where GIO moves things: GLib's data folder, fixed for the whole run (trash_home.cpp),
  // so each test starts that trash empty.
  static fs::path moved_to() { return fs::path(g_get_user_data_dir()) / "Trash" / "files"; }

  // True when the trash's files folder is missing or empty, i.e. no execution moved anything.
  static bool nothing_moved() { return !fs::exists(moved_to()) || fs::is_empty(moved_to()); }

  // A linear search comparing exact path strings; it returns nullptr when the scan did not list
  // the path.
  const CleanItem* find(const CleanScanResult& result, const fs::path& path) {
    for (const auto& item : result.items)
      if (item.path == path.string()) return &item;
    return nullptr;
  }

  // Declared before the paths: members initialise in declaration order, so env.root() is ready
  // when temp, windir and local are built from it.
  test::ScratchEnv env;
  fs::path temp = env.root() / "temp";
  fs::path windir = env.root() / "win";
  fs::path local = env.root() / "local";
  CleanSystem system;
};

// Builds a tree where each rule gets a hit and a near miss. It also adds a zero-byte file and an
// empty folder, neither of which appears in the expected list.
TEST_F(Cleaning, ScanListsWhatTheRulesTake) {
  write_bytes(temp / "a.tmp", 100);
  write_bytes(temp / "zero.tmp", 0);
  fs::create_directories(temp / "empty");
  write_bytes(temp / "sub/x", 200);
  write_bytes(temp / "sub/deeper/y", 100);
  // A link to a large folder is a file of its own size; the folder is never measured.
  write_bytes(env.root() / "large/z", 5000);
  // The link's target holds 5000 bytes, but the expected size is the length of the target path,
  // which is lstat's size for a symlink. The scan does not follow it.
  fs::create_directory_symlink(env.root() / "large", temp / "link");
  write_bytes(windir / "Minidump/crash.dmp", 70);
  write_bytes(windir / "Minidump/notes.txt", 70);
  write_bytes(windir / "memory.dmp", 80);
  write_bytes(windir / "MEMORY.DMP.old", 80);
  write_bytes(windir / "explorer.exe", 80);
  write_bytes(windir / "Prefetch/APP.pf", 30);
  write_bytes(windir / "Prefetch/APP.pf.bak", 30);
  write_bytes(local / "Microsoft/Windows/Explorer/thumbcache_96.db", 40);
  write_bytes(local / "Google/Chrome/User Data/Default/Code Cache/js/index", 60);
  write_bytes(*platform::trash_files_dir() / "old.txt", 1);

  // Expected sizes: "sub" is 200 + 100 = 300, found by walking down; Minidump/notes.txt,
  // MEMORY.DMP.old, explorer.exe and APP.pf.bak miss their patterns; memory.dmp matches without
  // regard to case.
  CleanScanResult result = scan_clean_items(system);

  struct Expected {
    fs::path path;
    const char* rule;
    const char* kind;
    std::uint64_t size;
  };
  const Expected expected[] = {
      {temp / "a.tmp", "win-temp", "file", 100},
      {temp / "sub", "win-temp", "dir", 300},
      {temp / "link", "win-temp", "file", (env.root() / "large").string().size()},
      {windir / "Minidump/crash.dmp", "minidump", "file", 70},
      {windir / "memory.dmp", "minidump", "file", 80},
      {windir / "Prefetch/APP.pf", "prefetch", "file", 30},
      {local / "Microsoft/Windows/Explorer/thumbcache_96.db", "thumbs", "file", 40},
      {local / "Google/Chrome/User Data/Default/Code Cache/js", "chrome-cache", "dir", 60},
  };
  for (const Expected& e : expected) {
    const CleanItem* item = find(result, e.path);
    ASSERT_NE(item, nullptr) << e.path;
    EXPECT_EQ(item->ruleId, e.rule) << e.path;
    EXPECT_EQ(item->kind, e.kind) << e.path;
    EXPECT_EQ(item->size, e.size) << e.path;
    // Ordinary items leave recycleBytes unset; only the trash item fills it.
    EXPECT_EQ(item->recycleBytes, std::nullopt);
  }
  // The +1 is the trash item. The zero-byte file and the empty folder are therefore not listed.
  ASSERT_EQ(result.items.size(), std::size(expected) + 1);
  const CleanItem& bin = result.items.back();  // 1 byte: the smallest
  EXPECT_EQ(bin.path, "所有盘回收站");
  EXPECT_EQ(bin.kind, "recycle_bin");
  EXPECT_EQ(bin.ruleName, "回收站");
  EXPECT_EQ(bin.size, 1u);
  EXPECT_EQ(bin.recycleBytes, 1u);
  // Items are sorted by size, largest first, so the 1-byte trash item ends up last.
  for (std::size_t i = 1; i < result.items.size(); ++i) EXPECT_GE(result.items[i - 1].size, result.items[i].size);
  // Each listed item is remembered by what it is, in its folder reached without links.
  EXPECT_EQ(result.seen.size(), std::size(expected));
  const platform::SeenEntry& link = result.seen.at((temp / "link").string());
  // The folder is the canonical one, with links resolved, so a scratch root reached through a link
  // is recorded by its real location.
  EXPECT_EQ(link.folder, fs::canonical(temp).string());
  EXPECT_EQ(link.name, "link");
  EXPECT_EQ(link.identity.type, platform::FileType::link);
  // The identity is the link itself (type link, its own inode), so a later swap of the link's
  // target can be detected.
  EXPECT_EQ(link.identity.inode, inode_of(temp / "link"));
  EXPECT_EQ(result.seen.at((temp / "sub").string()).identity.type, platform::FileType::directory);
  EXPECT_EQ(result.seen.at((windir / "memory.dmp").string()).identity.type, platform::FileType::regular);
  // totalBytes includes the trash item's byte.
  std::uint64_t total = 0;
  for (const auto& item : result.items) total += item.size;
  EXPECT_EQ(result.totalBytes, total);
}

TEST_F(Cleaning, UnsetOrRelativeFoldersAndAnEmptyTrashGiveNothing) {
  write_bytes(temp / "a.tmp", 100);
  write_bytes(env.root() / "relative/b.tmp", 100);
  // A relative folder would be found from the working folder; it must not be.
  const fs::path previous = fs::current_path();
  fs::current_path(env.root());
  // First with no variables at all, then with a relative TEMP. With the working folder at the
  // scratch root, "relative" would resolve to the folder holding b.tmp if it were followed.
  for (const auto& variables : {std::map<std::string, std::string>{}, {{"TEMP", "relative"}}}) {
    system.env = lookup_in(variables);
    EXPECT_TRUE(scan_clean_items(system).items.empty());
  }
  // This repeats the scan with the relative TEMP left over from the loop's last pass.
  CleanScanResult result = scan_clean_items(system);
  // The working folder is restored before the remaining checks so later tests are not affected.
  fs::current_path(previous);
  EXPECT_EQ(result.totalBytes, 0u);
  // Nothing is listed and the trash is empty, so no trash item appears either.
  EXPECT_EQ(dump_compact(clean_scan_payload(result)), R"({"items":[],"totalBytes":0})");
}

TEST_F(Cleaning, ATempFolderNamedBeyondAsciiIsScanned) {
  // Folder texts are UTF-8 and reach the file system through the path helper; read in a narrow
  // code page instead, this folder would not be found and the scan would offer nothing.
  const fs::path named = env.root() / path_from_utf8("临时 文件 😀");
  system.env = lookup_in({{"TEMP", utf8_from_path(named)}});
  write_bytes(named / path_from_utf8("报告.tmp"), 10);
  const CleanScanResult result = scan_clean_items(system);
  const CleanItem* item = find(result, named / path_from_utf8("报告.tmp"));
  ASSERT_NE(item, nullptr);
  // The reported path is UTF-8 text joined with '/', matching the variable's own spelling.
  EXPECT_EQ(item->path, utf8_from_path(named) + "/报告.tmp");
  EXPECT_EQ(item->ruleId, "win-temp");
  EXPECT_EQ(item->size, 10u);
}

TEST_F(Cleaning, EqualSizesKeepTheirDiscoveryOrder) {
  const std::vector<std::string> names = {"j", "c", "h", "a", "e", "b", "i", "d", "g", "f"};
  for (const auto& name : names) write_bytes(temp / name, 10);
  // Replaces listing for the temp folder only; other folders go to the real listing. Each entry
  // locates its name by offset and length in out.names, and the offset is taken before the name is
  // appended: "j" is at 0, "c" at 1, and so on.
  system.list = [&](const std::string& folder, platform::Listing& out) {
    if (folder != temp.string()) return platform::list_directory(folder, out);
    for (const auto& name : names) {
      out.items.push_back(
          {10, 10, static_cast<std::uint32_t>(out.names.size()), static_cast<std::uint16_t>(name.size()), false});
      out.names += name;
    }
    return true;
  };
  std::vector<std::string> order;
  for (const auto& item : scan_clean_items(system).items) order.push_back(fs::path(item.path).filename());
  // All ten sizes are equal, so the expected order is the listing's own order, not alphabetical
  // order; the size sort must keep ties in place.
  EXPECT_EQ(order, names);
}

TEST_F(Cleaning, PayloadKeysInByteOrder) {
  // The result is built from its items, then totalBytes, then an empty seen map.
  CleanScanResult result{{{"win-temp", "W", "系统", "/t/a", 5, "file", std::nullopt}}, 5, {}};
  // Keys are sorted by byte value: "recycleBytes" precedes "ruleId" ('e' before 'u') and "ruleId"
  // precedes "ruleName" ('I' before 'N').
  EXPECT_EQ(dump_compact(clean_scan_payload(result)),
            R"({"items":[{"category":"系统","kind":"file","path":"/t/a","recycleBytes":null,"ruleId":"win-temp","ruleName":"W","size":5}],"totalBytes":5})");
  // The done payload is sorted the same way: errors, freedBytes, trashedBytes.
  EXPECT_EQ(dump_compact(clean_done_payload({{"x: y"}, 7, 9})), R"({"errors":["x: y"],"freedBytes":7,"trashedBytes":9})");
}

// Builds an item with empty name and category and no recycleBytes; execution is judged only on
// rule, path, size and kind.
CleanItem item_of(const char* rule, const fs::path& path, std::uint64_t size, const char* kind = "file") {
  return CleanItem{rule, "", "", path.string(), size, kind, std::nullopt};
}

TEST_F(Cleaning, ExecutionTrashesOnlyWhatTheRulesAllowAndTheScanSaw) {
  // Variables ending in a separator take the same items as without it.
  system.env = lookup_in({{"TEMP", temp.string() + "/"}, {"WINDIR", windir.string() + "/"}});
  write_bytes(temp / "a.tmp", 100);
  write_bytes(temp / "sub/x", 200);
  write_bytes(temp / "gone.tmp", 5);
  write_bytes(windir / "notes.txt", 10);
  write_bytes(windir / "MEMORY.DMP", 20);
  write_bytes(windir / "Minidump/crash.dmp", 70);
  write_bytes(env.root() / "precious.doc", 10);
  const CleanScanResult scanned = scan_clean_items(system);
  ASSERT_TRUE(find(scanned, temp / "a.tmp"));
  // After the scan, gone.tmp disappears and late.tmp appears; the scan's record stays as it was.
  fs::remove(temp / "gone.tmp");
  write_bytes(temp / "late.tmp", 10);
  const std::vector<CleanItem> items = {
      item_of("win-temp", temp / "a.tmp", 100),
      item_of("win-temp", temp / "sub", 300, "dir"),
      item_of("win-temp", temp / "gone.tmp", 5),               // listed, then deleted by someone else
      item_of("win-temp", temp / "late.tmp", 10),              // never listed
      item_of("win-temp", env.root() / "precious.doc", 10),    // outside every target
      item_of("minidump", windir / "notes.txt", 10),           // in the folder, not the pattern
      item_of("sys-temp", temp / "sub" / "x", 200),            // another rule's folder
      item_of("no-such-rule", windir / "MEMORY.DMP", 20),
      item_of("minidump", windir / "MEMORY.DMP", 20),
      item_of("minidump", windir / "Minidump/crash.dmp", 70),
  };

  // Errors come back in item order: 490 bytes are moved (a.tmp, sub, MEMORY.DMP under minidump and
  // crash.dmp), and every other item is refused or fails.
  CleanOutcome outcome = execute_clean(items, scanned.seen, system);

  EXPECT_EQ(outcome.trashedBytes, 100u + 300u + 20u + 70u);
  // Moved items count as trashed bytes; freed bytes come only from emptying the trash.
  EXPECT_EQ(outcome.freedBytes, 0u);  // moved, not freed
  const std::string refused = ": 不在清理规则范围内";
  ASSERT_EQ(outcome.errors.size(), 6u);
  // gone.tmp was seen and is in scope, so it is not refused; its error is a failed move with a
  // code.
  EXPECT_TRUE(outcome.errors[0].starts_with((temp / "gone.tmp").string() + ": SHFileOperation 错误码 ")) << outcome.errors[0];
  EXPECT_EQ(outcome.errors[1], (temp / "late.tmp").string() + refused);
  EXPECT_EQ(outcome.errors[2], (env.root() / "precious.doc").string() + refused);
  EXPECT_EQ(outcome.errors[3], (windir / "notes.txt").string() + refused);
  EXPECT_EQ(outcome.errors[4], (temp / "sub" / "x").string() + refused);
  // Under an unknown rule id MEMORY.DMP is refused, while the same path under minidump goes to the
  // trash.
  EXPECT_EQ(outcome.errors[5], (windir / "MEMORY.DMP").string() + refused);
  for (const fs::path& kept : {temp / "late.tmp", env.root() / "precious.doc", windir / "notes.txt"})
    EXPECT_TRUE(fs::exists(kept)) << kept;
  // Restorable: in the trash with their records.
  for (const char* name : {"a.tmp", "sub/x", "MEMORY.DMP", "crash.dmp"}) EXPECT_TRUE(fs::exists(moved_to() / name)) << name;
  // Each moved item gets a .trashinfo record beside the trash's files folder, which is what makes
  // it restorable.
  EXPECT_TRUE(fs::exists(moved_to().parent_path() / "info" / "a.tmp.trashinfo"));
  EXPECT_FALSE(fs::exists(temp / "a.tmp"));
}

// Each case in a fresh folder: the rule folders are w/ (WINDIR) and w/Minidump (TEMP
// and the minidump pattern at once), scanned, changed as the case says, then one item
// is executed. Every one is refused and nothing moves.
TEST_F(Cleaning, HostileItemsAreRefusedAndNothingMoves) {
  struct Case {
    const char* what;
    const char* rule;
    std::string relative_path;  // below the case's folder
    std::function<void(const fs::path& w)> after_scan;
    std::vector<const char*> must_stay;  // below the case's folder
  };
  const auto nothing = [](const fs::path&) {};
  const Case cases[] = {
      {"a folder under a pattern rule", "minidump", "w/Minidump/box.dmp", nothing, {"w/Minidump/box.dmp/inner"}},
      {"NUL inside", "win-temp", "w/Minidump/crash.dmp\0/x"s, nothing, {"w/Minidump/crash.dmp"}},
      {"NUL at the end", "win-temp", "w/Minidump/crash.dmp\0"s, nothing, {"w/Minidump/crash.dmp"}},
      {"'..' out of the folder", "win-temp", "w/Minidump/../notes.txt", nothing, {"w/notes.txt"}},
      {"'..' back into it", "win-temp", "w/Minidump/../Minidump/crash.dmp", nothing, {"w/Minidump/crash.dmp"}},
      {"'.' component", "win-temp", "w/Minidump/./crash.dmp", nothing, {"w/Minidump/crash.dmp"}},
      {"empty component", "win-temp", "w/Minidump//crash.dmp", nothing, {"w/Minidump/crash.dmp"}},
      {"another rule's folder", "sys-temp", "w/Minidump/crash.dmp", nothing, {"w/Minidump/crash.dmp"}},
      {"created after the scan", "win-temp", "w/Minidump/late.dmp",
       [](const fs::path& w) { write_bytes(w / "Minidump/late.dmp", 4); }, {"w/Minidump/late.dmp"}},
      {"became a link after the scan", "win-temp", "w/Minidump/crash.dmp",
       [](const fs::path& w) {
         // The scan recorded a regular file; a link now stands at the same path.
         fs::rename(w / "Minidump/crash.dmp", w / "precious.dmp");
         fs::create_symlink(w / "precious.dmp", w / "Minidump/crash.dmp");
       },
       {"w/precious.dmp", "w/Minidump/crash.dmp"}},
      {"a folder that became a link", "win-temp", "w/Minidump/box.dmp",
       [](const fs::path& w) {
         fs::rename(w / "Minidump/box.dmp", w / "precious");
         fs::create_directory_symlink(w / "precious", w / "Minidump/box.dmp");
       },
       {"w/precious/inner", "w/Minidump/box.dmp"}},
      {"replaced by another file", "win-temp", "w/Minidump/crash.dmp",
       [](const fs::path& w) {
         // The new file is written while the old one still exists, so it has a different inode
         // when the rename puts it in place.
         write_bytes(w / "other", 7);  // made while the old file exists: another inode
         fs::rename(w / "other", w / "Minidump/crash.dmp");
       },
       {"w/Minidump/crash.dmp"}},
      {"its folder became a link", "win-temp", "w/Minidump/crash.dmp",
       [](const fs::path& w) {
         // The item's name is unchanged, but its folder, reached without links, now lies
         // elsewhere.
         fs::rename(w / "Minidump", w / "moved");
         fs::create_directory_symlink(w / "moved", w / "Minidump");
       },
       {"w/moved/crash.dmp"}},
      {"its folder was replaced", "win-temp", "w/Minidump/crash.dmp",
       [](const fs::path& w) {
         fs::rename(w / "Minidump", w / "moved");
         fs::create_directory(w / "Minidump");
         // A hard link keeps the inode, yet the folder is a new directory, so the recorded folder
         // no longer matches.
         fs::create_hard_link(w / "moved/crash.dmp", w / "Minidump/crash.dmp");  // the same file, elsewhere
       },
       {"w/moved/crash.dmp", "w/Minidump/crash.dmp"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own root, so earlier renames and links cannot leak into the next case.
    const fs::path root = env.root() / ("case" + std::to_string(n++));
    const fs::path w = root / "w";
    write_bytes(w / "Minidump/crash.dmp", 70);
    write_bytes(w / "Minidump/box.dmp/inner", 30);
    write_bytes(w / "notes.txt", 10);
    // TEMP and the minidump folder are the same place, so crash.dmp is covered by both win-temp
    // and minidump, and box.dmp is a child of win-temp.
    system.env = lookup_in({{"TEMP", (w / "Minidump").string()}, {"WINDIR", w.string()}});
    const CleanScanResult scanned = scan_clean_items(system);
    ASSERT_TRUE(find(scanned, w / "Minidump/crash.dmp")) << c.what;
    ASSERT_TRUE(find(scanned, w / "Minidump/box.dmp")) << c.what;  // by the "children" rule
    c.after_scan(w);
    // Plain string joining keeps the NUL bytes, "..", "." and "//" exactly as written, where path
    // joining might change them.
    const std::string path = root.string() + "/" + c.relative_path;

    // Every case sends size 70 and kind "file", whatever actually lies at the path.
    CleanOutcome outcome = execute_clean({{c.rule, "", "", path, 70, "file", std::nullopt}}, scanned.seen, system);

    // Exactly one refusal and no move error: each item is stopped before any file system change.
    EXPECT_EQ(outcome.errors, std::vector<std::string>{path + ": 不在清理规则范围内"}) << c.what;
    EXPECT_EQ(outcome.trashedBytes, 0u) << c.what;
    EXPECT_TRUE(nothing_moved()) << c.what;
    // symlink_status does not follow links, so a link that was left in place counts as present.
    for (const char* stays : c.must_stay) EXPECT_TRUE(fs::exists(fs::symlink_status(root / stays))) << c.what << ": " << stays;
  }
}

TEST_F(Cleaning, TheRecycleBinItemEmptiesTheTrashOnce) {
  const fs::path trash = *platform::trash_files_dir();
  write_bytes(trash / "old.txt", 3);
  write_bytes(trash / "old-folder/inner", 3);
  write_bytes(trash.parent_path() / "info/old.txt.trashinfo", 3);
  write_bytes(trash.parent_path() / "info/orphan.trashinfo", 3);
  const CleanItem bin{"recycle-bin", "回收站", "系统", "所有盘回收站", 6, "recycle_bin", 6};

  // The trash item is sent twice; freedBytes of 6 rather than 12 shows the trash is emptied once.
  CleanOutcome outcome = execute_clean({bin, bin}, {}, system);
  // 3 + 3 bytes from files; the two info records' bytes are not counted.
  EXPECT_EQ(outcome.freedBytes, 6u);  // the files' bytes, as they left the trash; records not counted
  EXPECT_EQ(outcome.trashedBytes, 0u);
  EXPECT_TRUE(outcome.errors.empty());
  EXPECT_TRUE(fs::is_empty(trash));
  EXPECT_TRUE(fs::is_empty(trash.parent_path() / "info"));

  // Nothing to empty is no failure either; nothing at all does nothing.
  fs::remove_all(trash.parent_path());
  EXPECT_TRUE(execute_clean({bin}, {}, system).errors.empty());
  CleanOutcome none = execute_clean({}, {}, system);
  EXPECT_EQ(dump_compact(clean_done_payload(none)), R"({"errors":[],"freedBytes":0,"trashedBytes":0})");
}

TEST_F(Cleaning, AFailedEmptyingShowsWhatStayedAndFilesStillGo) {
  write_bytes(temp / "a.tmp", 100);
  const CleanScanResult scanned = scan_clean_items(system);
  std::vector<std::string> many;
  // Twelve entries, more than the message shows.
  for (int i = 0; i < 12; ++i) many.push_back("/trash/files/f" + std::to_string(i) + ": Operation not permitted");
  struct Case {
    platform::TrashFailure failure;
    std::string shown;
  };
  const Case cases[] = {
      {{13, "Permission denied", {}}, "清空回收站失败: Permission denied"},
      {{0, "/trash/files/m: 位于另一个文件系统或挂载点, 未进入", {"/trash/files/m: 位于另一个文件系统或挂载点, 未进入"}},
       "清空回收站失败: 1 项未能删除: /trash/files/m: 位于另一个文件系统或挂载点, 未进入"},
      {{1, many[0], many},
       "清空回收站失败: 12 项未能删除: " + many[0] + "; " + many[1] + "; " + many[2] + "; " + many[3] + "; " + many[4] + "; " +
           many[5] + "; " + many[6] + "; " + many[7] + "; " + many[8] + "; " + many[9] + "; …"},
  };
  for (const Case& c : cases) {
    // Emptying is replaced by a failure carrying a code, a message and the entries that stayed.
    // With no entries only the message is shown. Otherwise the count comes first and at most ten
    // entries follow, joined by "; ", with "…" after them.
    system.empty_trash = [failure = c.failure](const std::vector<platform::MountedVolume>&) {
      return std::expected<void, platform::TrashFailure>(std::unexpect, failure);
    };
    CleanOutcome outcome = execute_clean({{"recycle-bin", "", "", "所有盘回收站", 6, "recycle_bin", 6}}, {}, system);
    EXPECT_EQ(outcome.errors, std::vector<std::string>{c.shown});
  }
  // The failing hook from the last case is still installed: the trash gives one error, yet a.tmp
  // is still moved.
  CleanOutcome outcome = execute_clean(
      {{"recycle-bin", "", "", "所有盘回收站", 6, "recycle_bin", 6}, item_of("win-temp", temp / "a.tmp", 100)}, scanned.seen,
      system);
  EXPECT_EQ(outcome.errors.size(), 1u);
  EXPECT_EQ(outcome.trashedBytes, 100u);
}

TEST(CleanCommands, MalformedItemsAreRefusedWithoutAnEvent) {
  test::HostedApp hosted;
  // Deliberately left without a closing brace, so each body below can splice in a bad field or
  // close the object itself.
  const std::string item = R"({"ruleId":"win-temp","ruleName":"n","category":"c","path":"/nowhere/x","size":1,"kind":"file")";
  for (const std::string& body : {
           std::string(R"({"items":{}})"),
           std::string(R"({})"),
           std::string(R"({"items":[{"ruleId":"win-temp","ruleName":"n","category":"c","path":"/x","size":1}]})"),
           R"({"items":[)" + item.substr(0, item.find(R"("size":1)")) + R"("size":-1,"kind":"file"}]})",
           R"({"items":[)" + item.substr(0, item.find(R"("size":1)")) + R"("size":1.5,"kind":"file"}]})",
           R"({"items":[)" + item.substr(0, item.find(R"("kind")")) + R"("kind":7}]})",
           std::string(R"({"items":[{"ruleId":"win-temp","ruleName":"n","category":"c","path":"/x\u0000/y","size":1,"kind":"file"}]})"),
       }) {
    // Each body lacks items, gives them the wrong type, omits kind, gives a negative or fractional
    // size or a numeric kind, or puts a NUL in the path; every one is answered 400.
    auto reply = hosted.invoke("clean_execute", body);
    EXPECT_EQ(reply.status, 400) << body << " → " << reply.body;
  }
  // Unknown keys are ignored and recycleBytes may be left out; the refusals above sent nothing,
  // so the first event is this run's.
  auto reply = hosted.invoke("clean_execute", R"({"items":[)" + item + R"(,"extra":true}]})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  // Waits for the done event from this one accepted call.
  auto seen = hosted.events->until("clean:done");
  ASSERT_FALSE(seen.empty());
  // No scan has been made in this app, and /nowhere/x lies outside every rule, so it is refused.
  EXPECT_EQ(seen.back().data, R"({"errors":["/nowhere/x: 不在清理规则范围内"],"freedBytes":0,"trashedBytes":0})");
}

TEST(CleanCommands, AnExecutionActsOnWhatTheLastScanListed) {
  test::HostedApp hosted;
  // The thumbs rule's folder is resolved from the hosted app's scratch environment, so a.png is
  // found there by the scan.
  const fs::path thumbnails = hosted.env.root() / ".cache" / "thumbnails" / "normal";
  write_bytes(thumbnails / "a.png", 5);
  ASSERT_EQ(hosted.invoke("clean_scan_items").status, 200);
  auto scanned = hosted.events->until("clean:scan-done");
  ASSERT_FALSE(scanned.empty());
  auto payload = parse_json(scanned.back().data);
  ASSERT_TRUE(payload);
  Json listed;
  for (const auto& item : payload->value["items"])
    if (item["path"] == (thumbnails / "a.png").string()) listed = item;
  ASSERT_TRUE(listed.is_object()) << scanned.back().data;
  // Made after the scan with all the right fields: the page could send it, the scan never saw it.
  write_bytes(thumbnails / "late.png", 5);
  // A copy of a listed item with only the path changed, so every other field is valid.
  Json late = listed;
  late["path"] = (thumbnails / "late.png").string();

  auto reply = hosted.invoke("clean_execute", dump_compact(Json{{"items", Json::array({listed, late})}}));
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto done = hosted.events->until("clean:done");
  ASSERT_FALSE(done.empty());
  // The listed file is moved (5 bytes) and the late one is refused, because it is missing from the
  // last scan's record.
  EXPECT_EQ(done.back().data, dump_compact(Json{{"errors", Json::array({late["path"].get<std::string>() + ": 不在清理规则范围内"})},
                                                {"freedBytes", 0},
                                                {"trashedBytes", 5}}));
  EXPECT_FALSE(fs::exists(thumbnails / "a.png"));
  EXPECT_TRUE(fs::exists(thumbnails / "late.png"));
}

TEST(CleanCommands, ScanAnswersAtOnceAndReportsThroughItsEvent) {
  test::HostedApp hosted;
  // The reply comes back at once with a null body; the scan's result arrives later as the
  // clean:scan-done event.
  auto reply = hosted.invoke("clean_scan_items");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "null");
  auto seen = hosted.events->until("clean:scan-done");
  ASSERT_FALSE(seen.empty());
  ASSERT_EQ(seen.back().name, "clean:scan-done");
  auto payload = parse_json(seen.back().data);
  ASSERT_TRUE(payload);
  EXPECT_TRUE(payload->value["items"].is_array());
  // The payload carries an items array and an unsigned totalBytes.
  EXPECT_TRUE(payload->value["totalBytes"].is_number_unsigned());
}

}  // namespace
}  // namespace tallowmere
