// The cleaner over real folders: rule folders come from placeholder variables
// that point into a scratch folder, the trash is the scratch home's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "clean/clean.h"
#include "commands/router.h"
#include "hosted_app.h"
#include "test_support.h"

namespace tallowmere {
namespace {

namespace fs = std::filesystem;

void write_bytes(const fs::path& path, std::size_t size) { test::write_text(path, std::string(size, 'c')); }

EnvLookup lookup_in(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(CleanRules, ListedInTheirFixedOrder) {
  AppContext app;
  Router router(app);
  auto first = router.dispatch("clean_list_rules", "{}");
  ASSERT_EQ(first.status, ReplyStatus::ok);
  const Json& rules = first.value;
  ASSERT_EQ(rules.size(), 11u);
  std::vector<std::string> ids;
  for (const auto& rule : rules) ids.push_back(rule["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"win-temp", "sys-temp", "wu-download", "do-cache", "minidump", "prefetch",
                                           "thumbs", "d3dscache", "chrome-cache", "edge-cache", "recycle-bin"}));
  std::vector<std::string> keys;
  for (const auto& [key, value] : rules[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "category", "description", "targets", "special"}));
  EXPECT_EQ(dump_compact(rules[0]["targets"]), R"([{"path":"%TEMP%","kind":"children","pattern":""}])");
  EXPECT_EQ(dump_compact(rules[4]["targets"][1]), R"({"path":"%WINDIR%","kind":"pattern","pattern":"MEMORY.DMP"})");
  EXPECT_EQ(rules[10]["targets"], Json::array());
  EXPECT_EQ(rules[10]["special"], "recycle_bin");
  for (std::size_t i = 0; i < 10; ++i) EXPECT_TRUE(rules[i]["special"].is_null()) << i;
  EXPECT_EQ(dump_compact(router.dispatch("clean_list_rules", "{}").value), dump_compact(rules));
}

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
  for (const Case& c : cases) EXPECT_EQ(expand_env_placeholders(c.path, lookup_in(c.env)), c.expanded) << c.path;
  EXPECT_EQ(resolve_target_path("%TEMP%\\a\\b", lookup_in({{"TEMP", "/t"}})), "/t/a/b");
}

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

class Cleaning : public ::testing::Test {
 protected:
  Cleaning() {
    system.env = lookup_in({{"TEMP", temp.string()}, {"WINDIR", windir.string()}, {"LOCALAPPDATA", local.string()}});
    fs::create_directories(temp);
    fs::create_directories(windir);
    fs::create_directories(*platform::trash_files_dir());
  }

  const CleanItem* find(const CleanScanResult& result, const fs::path& path) {
    for (const auto& item : result.items)
      if (item.path == path.string()) return &item;
    return nullptr;
  }

  test::ScratchEnv env;
  fs::path temp = env.root() / "temp";
  fs::path windir = env.root() / "win";
  fs::path local = env.root() / "local";
  CleanSystem system;
};

TEST_F(Cleaning, ScanListsWhatTheRulesTake) {
  write_bytes(temp / "a.tmp", 100);
  write_bytes(temp / "zero.tmp", 0);
  fs::create_directories(temp / "empty");
  write_bytes(temp / "sub/x", 200);
  write_bytes(temp / "sub/deeper/y", 100);
  // A link to a large folder is a file of its own size; the folder is never measured.
  write_bytes(env.root() / "large/z", 5000);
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
    EXPECT_EQ(item->recycleBytes, std::nullopt);
  }
  ASSERT_EQ(result.items.size(), std::size(expected) + 1);
  const CleanItem& bin = result.items.back();  // 1 byte: the smallest
  EXPECT_EQ(bin.path, "所有盘回收站");
  EXPECT_EQ(bin.kind, "recycle_bin");
  EXPECT_EQ(bin.ruleName, "回收站");
  EXPECT_EQ(bin.size, 1u);
  EXPECT_EQ(bin.recycleBytes, 1u);
  for (std::size_t i = 1; i < result.items.size(); ++i) EXPECT_GE(result.items[i - 1].size, result.items[i].size);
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
  for (const auto& variables : {std::map<std::string, std::string>{}, {{"TEMP", "relative"}}}) {
    system.env = lookup_in(variables);
    EXPECT_TRUE(scan_clean_items(system).items.empty());
  }
  CleanScanResult result = scan_clean_items(system);
  fs::current_path(previous);
  EXPECT_EQ(result.totalBytes, 0u);
  EXPECT_EQ(dump_compact(clean_scan_payload(result)), R"({"items":[],"totalBytes":0})");
}

TEST_F(Cleaning, EqualSizesKeepTheirDiscoveryOrder) {
  write_bytes(temp / "placeholder", 1);
  const std::vector<std::string> names = {"j", "c", "h", "a", "e", "b", "i", "d", "g", "f"};
  system.list = [&](const std::string& folder, platform::Listing& out) {
    if (folder != temp.string()) return platform::list_directory(folder, out);
    for (const auto& name : names) {
      out.items.push_back({10, static_cast<std::uint32_t>(out.names.size()), static_cast<std::uint16_t>(name.size()), false});
      out.names += name;
    }
    return true;
  };
  std::vector<std::string> order;
  for (const auto& item : scan_clean_items(system).items) order.push_back(fs::path(item.path).filename());
  EXPECT_EQ(order, names);
}

TEST_F(Cleaning, PayloadKeysInByteOrder) {
  CleanScanResult result{{{"win-temp", "W", "系统", "/t/a", 5, "file", std::nullopt}}, 5};
  EXPECT_EQ(dump_compact(clean_scan_payload(result)),
            R"({"items":[{"category":"系统","kind":"file","path":"/t/a","recycleBytes":null,"ruleId":"win-temp","ruleName":"W","size":5}],"totalBytes":5})");
  EXPECT_EQ(dump_compact(clean_done_payload({{"x: y"}, 7})), R"({"errors":["x: y"],"freedBytes":7})");
}

TEST_F(Cleaning, ExecutionTrashesOnlyWhatTheRulesAllow) {
  write_bytes(temp / "a.tmp", 100);
  write_bytes(temp / "sub/x", 200);
  write_bytes(windir / "notes.txt", 10);
  write_bytes(windir / "Minidump/crash.dmp", 70);
  write_bytes(env.root() / "precious.doc", 10);
  const std::string missing = (temp / "gone.tmp").string();
  auto item = [](const char* rule, const fs::path& path, std::uint64_t size, const char* kind) {
    return CleanItem{rule, "", "", path.string(), size, kind, std::nullopt};
  };
  const std::vector<CleanItem> items = {
      item("win-temp", temp / "a.tmp", 100, "file"),
      item("win-temp", temp / "sub", 300, "dir"),
      item("win-temp", missing, 5, "file"),
      item("win-temp", env.root() / "precious.doc", 10, "file"),         // outside every target
      item("win-temp", temp / ".." / "precious.doc", 10, "file"),        // climbs out
      item("minidump", windir / "notes.txt", 10, "file"),                // in the folder, not the pattern
      item("sys-temp", temp / "a.tmp", 100, "file"),                     // another rule's folder
      item("no-such-rule", temp / "a.tmp", 100, "file"),
      item("minidump", windir / "Minidump/crash.dmp", 70, "file"),
  };

  CleanOutcome outcome = execute_clean(items, system);

  EXPECT_EQ(outcome.freedBytes, 100u + 300u + 70u);
  const std::string refused = ": 不在清理规则范围内";
  ASSERT_EQ(outcome.errors.size(), 6u);
  EXPECT_TRUE(outcome.errors[0].starts_with(missing + ": SHFileOperation 错误码 ")) << outcome.errors[0];
  EXPECT_EQ(outcome.errors[1], (env.root() / "precious.doc").string() + refused);
  EXPECT_EQ(outcome.errors[2], (temp / ".." / "precious.doc").string() + refused);
  EXPECT_EQ(outcome.errors[3], (windir / "notes.txt").string() + refused);
  EXPECT_EQ(outcome.errors[4], (temp / "a.tmp").string() + refused);
  EXPECT_EQ(outcome.errors[5], (temp / "a.tmp").string() + refused);
  EXPECT_TRUE(fs::exists(env.root() / "precious.doc"));
  EXPECT_TRUE(fs::exists(windir / "notes.txt"));
  EXPECT_FALSE(fs::exists(temp / "a.tmp"));
  EXPECT_FALSE(fs::exists(temp / "sub"));
  // Restorable: in the trash with their records.
  const fs::path trash = *platform::trash_files_dir();
  EXPECT_TRUE(fs::exists(trash / "a.tmp"));
  EXPECT_TRUE(fs::exists(trash / "sub" / "x"));
  EXPECT_TRUE(fs::exists(trash.parent_path() / "info" / "a.tmp.trashinfo"));
}

TEST_F(Cleaning, TheRecycleBinItemEmptiesTheTrashOnce) {
  const fs::path trash = *platform::trash_files_dir();
  write_bytes(trash / "old.txt", 3);
  write_bytes(trash / "old-folder/inner", 3);
  write_bytes(trash.parent_path() / "info/old.txt.trashinfo", 3);
  write_bytes(trash.parent_path() / "info/orphan.trashinfo", 3);
  const CleanItem bin{"recycle-bin", "回收站", "系统", "所有盘回收站", 6, "recycle_bin", 6};

  CleanOutcome outcome = execute_clean({bin, bin}, system);
  EXPECT_EQ(outcome.freedBytes, 0u);
  EXPECT_TRUE(outcome.errors.empty());
  EXPECT_TRUE(fs::is_empty(trash));
  EXPECT_TRUE(fs::is_empty(trash.parent_path() / "info"));

  // Nothing to empty is no failure either; nothing at all does nothing.
  fs::remove_all(trash.parent_path());
  EXPECT_TRUE(execute_clean({bin}, system).errors.empty());
  CleanOutcome none = execute_clean({}, system);
  EXPECT_EQ(dump_compact(clean_done_payload(none)), R"({"errors":[],"freedBytes":0})");
}

TEST_F(Cleaning, AFailedEmptyingIsReportedAndFilesStillGo) {
  write_bytes(temp / "a.tmp", 100);
  system.empty_trash = [] { return std::expected<void, platform::TrashFailure>(std::unexpect, platform::TrashFailure{5, "I/O"}); };
  CleanOutcome outcome = execute_clean(
      {{"recycle-bin", "", "", "所有盘回收站", 6, "recycle_bin", 6}, {"win-temp", "", "", (temp / "a.tmp").string(), 100, "file", {}}},
      system);
  EXPECT_EQ(outcome.errors, (std::vector<std::string>{"清空回收站失败: SHEmptyRecycleBin 错误码 0x00000005"}));
  EXPECT_EQ(outcome.freedBytes, 100u);
}

TEST(CleanCommands, MalformedItemsAreRefusedWithoutAnEvent) {
  test::HostedApp hosted;
  const std::string item = R"({"ruleId":"win-temp","ruleName":"n","category":"c","path":"/nowhere/x","size":1,"kind":"file")";
  for (const std::string& body : {
           std::string(R"({"items":{}})"),
           std::string(R"({})"),
           std::string(R"({"items":[{"ruleId":"win-temp","ruleName":"n","category":"c","path":"/x","size":1}]})"),
           R"({"items":[)" + item.substr(0, item.find(R"("size":1)")) + R"("size":-1,"kind":"file"}]})",
           R"({"items":[)" + item.substr(0, item.find(R"("size":1)")) + R"("size":1.5,"kind":"file"}]})",
           R"({"items":[)" + item.substr(0, item.find(R"("kind")")) + R"("kind":7}]})",
       }) {
    auto reply = hosted.invoke("clean_execute", body);
    EXPECT_EQ(reply.status, 400) << body << " → " << reply.body;
  }
  // Unknown keys are ignored and recycleBytes may be left out; the refusals above sent nothing,
  // so the first event is this run's.
  auto reply = hosted.invoke("clean_execute", R"({"items":[)" + item + R"(,"extra":true}]})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto seen = hosted.events->until("clean:done");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().data, R"({"errors":["/nowhere/x: 不在清理规则范围内"],"freedBytes":0})");
}

TEST(CleanCommands, ScanAnswersAtOnceAndReportsThroughItsEvent) {
  test::HostedApp hosted;
  auto reply = hosted.invoke("clean_scan_items");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "null");
  auto seen = hosted.events->until("clean:scan-done");
  ASSERT_FALSE(seen.empty());
  ASSERT_EQ(seen.back().name, "clean:scan-done");
  auto payload = parse_json(seen.back().data);
  ASSERT_TRUE(payload);
  EXPECT_TRUE(payload->value["items"].is_array());
  EXPECT_TRUE(payload->value["totalBytes"].is_number_unsigned());
}

}  // namespace
}  // namespace tallowmere
