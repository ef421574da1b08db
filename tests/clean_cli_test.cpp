// `tallowmere clean` as a user runs it, in a scratch home.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "test_support.h"
#include "util/json.h"

namespace tallowmere {
namespace {

namespace fs = std::filesystem;

// The outcome of one run: the exit status, left at -1 when the child reports none, and every line
// it printed, standard error included.
struct Run {
  int code = -1;
  std::vector<std::string> lines;
};

// Standard error joins standard output, so messages can be checked too. `prefix`
// comes first (to run the program as another user).
Run run_clean(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {}) {
  // The prefix goes first so a wrapper such as env or setpriv starts the shell. The shell sets $0
  // to the binary and $@ to the arguments, and exec replaces the shell, so the status read back is
  // the program's own and no argument is split again.
  std::vector<std::string> argv = prefix;
  for (const char* part : {"/bin/sh", "-c", "exec \"$0\" clean \"$@\" 2>&1", TALLOWMERE_BINARY}) argv.push_back(part);
  argv.insert(argv.end(), args.begin(), args.end());
  test::ChildProcess child(argv);
  Run result;
  while (auto line = child.read_line(std::chrono::minutes(2))) result.lines.push_back(*line);
  // -1 matches none of the statuses the tests expect (0, 1 or 2), so a child that gives no status
  // fails every status check.
  result.code = child.wait().value_or(-1);
  return result;
}

// Every line ends in a newline, so a search can pin a whole line, as the listing check does with
// the rule's line. The same text also serves as the failure message.
std::string joined(const Run& run) {
  std::string text;
  for (const auto& line : run.lines) text += line + "\n";
  return text;
}

// Items of one rule in a --json listing, by path.
std::set<std::string> paths_of(const Run& run, const std::string& rule) {
  // A --json run prints exactly one line. Any other count, or a line that does not parse, gives an
  // empty set rather than a partial one.
  std::set<std::string> paths;
  if (run.lines.size() != 1) return paths;
  auto payload = parse_json(run.lines[0]);
  if (!payload) return paths;
  // Items are matched by the ruleId the JSON carries, which is the id, not the name typed after
  // --rule.
  for (const Json& item : payload->value["items"])
    if (item["ruleId"] == rule) paths.insert(item["path"].get<std::string>());
  return paths;
}

// Each test starts with three 1000-byte thumbnails, 3000 bytes in all, and one text file that the
// thumbs rule leaves alone.
class CleanCli : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"normal/1a.png", "normal/2b.png", "large/3c.png"})
      test::write_text(thumbnails / name, std::string(1000, 'p'));
    test::write_text(thumbnails / "normal/readme.txt", "kept");
  }

  // Declared before the paths, so env.root() exists when they are initialised. The tests expect
  // the program to use these two folders inside the scratch root for the thumbnails and the trash.
  test::ScratchEnv env;
  fs::path thumbnails = env.root() / ".cache" / "thumbnails";
  fs::path trash = env.root() / "data" / "Trash";
};

TEST_F(CleanCli, ThumbsWithYesEmptiesTheThumbnailCacheIntoTheTrash) {
  // One line per rule; --list adds every item below it.
  auto dry = run_clean({"--rule", "thumbs"});
  ASSERT_EQ(dry.code, 0) << joined(dry);
  // 3000 bytes is 2.93 KiB, shown to one decimal as 2.9 KiB. Without --list only the rule's line
  // and the total appear.
  EXPECT_EQ(dry.lines, (std::vector<std::string>{"缩略图缓存 (thumbs)  3 items  2.9 KiB", "3 items, 2.9 KiB (3000 bytes)"}));
  auto listed = run_clean({"--rule", "thumbs", "--list"});
  ASSERT_EQ(listed.code, 0) << joined(listed);
  const std::string listing = joined(listed);
  EXPECT_NE(listing.find("缩略图缓存 (thumbs)  3 items  2.9 KiB\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find((thumbnails / "large/3c.png").string()), std::string::npos) << listing;
  EXPECT_NE(listing.find("3 items, 2.9 KiB (3000 bytes)"), std::string::npos) << listing;
  EXPECT_TRUE(fs::exists(thumbnails / "normal/1a.png"));  // a dry run moves nothing

  // With --yes the same selection is moved instead of listed.
  auto done = run_clean({"--rule", "thumbs", "--yes"});

  ASSERT_EQ(done.code, 0) << joined(done);
  // Trashed, not freed: the 3000 bytes count as moved, and freed stays 0.
  EXPECT_EQ(done.lines, std::vector<std::string>{
                            "moved to the trash 2.9 KiB (3000 bytes) · freed 0 B (0 bytes) · 3 items, 0 failed"});
  for (const char* name : {"1a.png", "2b.png", "3c.png"}) {
    EXPECT_TRUE(fs::exists(trash / "files" / name)) << name;
    // Each moved file has a .trashinfo record whose Path= line names the folder it came from.
    const std::string record = test::read_text(trash / "info" / (std::string(name) + ".trashinfo"));
    EXPECT_NE(record.find("Path=" + thumbnails.string()), std::string::npos) << record;
  }
  EXPECT_FALSE(fs::exists(thumbnails / "normal/1a.png"));
  EXPECT_FALSE(fs::exists(thumbnails / "large/3c.png"));
  // The text file is not a thumbnail, so it stays.
  EXPECT_TRUE(fs::exists(thumbnails / "normal/readme.txt"));
}

// With --json the listing is one line of JSON, with no human-readable lines around it.
TEST_F(CleanCli, JsonGivesThePagesPayloads) {
  auto listed = run_clean({"--json", "--rule", "thumbs"});
  ASSERT_EQ(listed.code, 0) << joined(listed);
  ASSERT_EQ(listed.lines.size(), 1u) << joined(listed);
  auto payload = parse_json(listed.lines[0]);
  ASSERT_TRUE(payload) << listed.lines[0];
  EXPECT_EQ(payload->value["totalBytes"], 3000);
  ASSERT_EQ(payload->value["items"].size(), 3u);
  // The path is copied from the payload itself, so the check holds whichever of the three files
  // comes first. Both sides go through dump_compact, so they are compared in one serialised form.
  // recycleBytes is null for a plain file.
  EXPECT_EQ(dump_compact(payload->value["items"][0]),
            dump_compact(Json{{"category", "系统"},
                              {"kind", "file"},
                              {"path", payload->value["items"][0]["path"]},
                              {"recycleBytes", nullptr},
                              {"ruleId", "thumbs"},
                              {"ruleName", "缩略图缓存"},
                              {"size", 1000}}));

  auto done = run_clean({"--json", "--rule", "thumbs", "--yes"});
  ASSERT_EQ(done.code, 0) << joined(done);
  // Moved, not freed: the thumbnails still take their space in the trash.
  EXPECT_EQ(done.lines, std::vector<std::string>{R"({"errors":[],"freedBytes":0,"trashedBytes":3000})"});
}

// Only the recycle-bin rule frees space: the 700 bytes already in the trash are deleted, and
// nothing is moved.
TEST_F(CleanCli, EmptyingTheTrashIsWhatFrees) {
  test::write_text(trash / "files" / "old.txt", std::string(700, 'o'));
  // A trash entry is a file under files/ plus its record under info/.
  test::write_text(trash / "info" / "old.txt.trashinfo", "[Trash Info]\nPath=/x/old.txt\n");

  auto done = run_clean({"--json", "--rule", "recycle-bin", "--yes"});

  ASSERT_EQ(done.code, 0) << joined(done);
  EXPECT_EQ(done.lines, std::vector<std::string>{R"({"errors":[],"freedBytes":700,"trashedBytes":0})"});
  EXPECT_FALSE(fs::exists(trash / "files" / "old.txt"));
}

TEST_F(CleanCli, AFailedItemEndsWithStatusOne) {
  // A data folder that is a file: there is no trash to move into.
  test::write_text(env.root() / "not-a-folder", "x");
  const std::string data = env.root().string() + "/not-a-folder";
  // env sets XDG_DATA_HOME for the program alone. Because it points at a file, every move fails.
  auto done = run_clean({"--rule", "thumbs", "--yes"}, {"/usr/bin/env", "XDG_DATA_HOME=" + data});
  // Status 1 means some items failed. The summary counts all 3 as failed, and each one gets an
  // error line that starts with its path.
  EXPECT_EQ(done.code, 1) << joined(done);
  EXPECT_NE(joined(done).find("moved to the trash 0 B (0 bytes) · freed 0 B (0 bytes) · 3 items, 3 failed"), std::string::npos) << joined(done);
  EXPECT_NE(joined(done).find("tallowmere: " + (thumbnails / "large/3c.png").string() + ": "), std::string::npos);
  // A failed move leaves the file where it was.
  EXPECT_TRUE(fs::exists(thumbnails / "large/3c.png"));
}

// Each case is a usage error: status 2, its message on the first line, and nothing moved.
TEST_F(CleanCli, UsageErrorsChangeNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--yes"}, "tallowmere: --yes needs the rules to clean, each as --rule NAME"},
      // Named as Linux names them.
      {{"--rule", "nope", "--yes"}, "tallowmere: unknown rule nope (temp, var-tmp, apt-cache, package-caches, crash-dumps, "
                                    "font-cache, thumbs, shader-cache, chrome-cache, edge-cache, firefox-cache"},
      {{"--rule"}, "tallowmere: --rule needs a rule name"},
      {{"--rule", "thumbs", "--yes", "--force"}, "tallowmere: unknown option --force"},
      {{"--list", "--json"}, "tallowmere: --json and --list exclude each other"},
  };
  for (const Case& c : cases) {
    auto run = run_clean(c.args);
    EXPECT_EQ(run.code, 2) << c.message;
    ASSERT_FALSE(run.lines.empty()) << c.message;
    // A prefix check, because the unknown-rule message goes on past the names listed here.
    EXPECT_TRUE(run.lines[0].starts_with(c.message)) << run.lines[0];
  }
  // Checked once after all the cases: none of them moved a thumbnail.
  EXPECT_TRUE(fs::exists(thumbnails / "normal/1a.png"));
}

// --help lists each rule by its Linux name, then the id in parentheses (blank where the two are
// the same), then its display name.
TEST_F(CleanCli, LinuxNamesAndTheIdsNameTheSameRule) {
  const fs::path fonts = env.root() / ".cache" / "fontconfig";
  test::write_text(fonts / "0a1b-le64.cache-8", std::string(500, 'f'));
  test::write_text(fonts / "CACHEDIR.TAG", "kept");

  auto help = run_clean({"--help"});
  ASSERT_EQ(help.code, 0) << joined(help);
  const std::string text = joined(help);
  for (const char* line : {"  font-cache         (prefetch)      字体缓存\n", "  apt-cache          (wu-download)   软件包下载缓存\n",
                           "  trash              (recycle-bin)   回收站\n", "  thumbs                             缩略图缓存\n",
                           "  thunderbird-cache                  Thunderbird 邮件客户端缓存\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;

  auto by_name = run_clean({"--json", "--rule", "font-cache"});
  auto by_id = run_clean({"--json", "--rule", "prefetch"});
  // The JSON carries the id prefetch even when the rule was named font-cache.
  EXPECT_EQ(paths_of(by_name, "prefetch"), std::set<std::string>{(fonts / "0a1b-le64.cache-8").string()});
  EXPECT_EQ(by_name.lines, by_id.lines);
  // Both names at once are one rule, cleaned once.
  auto done = run_clean({"--rule", "font-cache", "--rule", "prefetch", "--yes", "--json"});
  ASSERT_EQ(done.code, 0) << joined(done);
  // 500 bytes, not 1000: naming the rule twice ran it once.
  EXPECT_EQ(done.lines, std::vector<std::string>{R"({"errors":[],"freedBytes":0,"trashedBytes":500})"});
  EXPECT_TRUE(fs::exists(trash / "files" / "0a1b-le64.cache-8"));
  // The tag file does not match the rule's pattern and stays.
  EXPECT_TRUE(fs::exists(fonts / "CACHEDIR.TAG"));
}

// Run as an unprivileged user: a folder it may not write offers nothing, even
// its own file in it, and root's package archives are never offered to it.
TEST_F(CleanCli, OnlyWhatThisUserCanMoveIsOffered) {
  // setpriv can switch to another user only when the test runs as root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr uid_t kNobody = 65534;
  using fs::perms;
  // Root keeps full rights as owner. Group and others may read and enter but not write, so the
  // other user cannot move anything out of these folders.
  const perms readable = perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec;
  // large/ is left out here because it is handed to the other user below.
  for (const fs::path& folder : {env.root(), env.root() / ".cache", thumbnails, thumbnails / "normal"})
    fs::permissions(folder, readable);
  // normal/ stays root's with nobody's file in it; large/ and its file are nobody's.
  for (const fs::path& path : {thumbnails / "normal/1a.png", thumbnails / "large", thumbnails / "large/3c.png"})
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0) << path;

  auto listed = run_clean({"--json"}, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});

  ASSERT_EQ(listed.code, 0) << joined(listed);
  // Run as uid and gid 65534 with no supplementary groups. 1a.png belongs to that user but sits in
  // root's normal/, 2b.png is root's, and only large/3c.png is the user's own file in the user's
  // own folder.
  EXPECT_EQ(paths_of(listed, "thumbs"), std::set<std::string>{(thumbnails / "large/3c.png").string()});
  // The package-download rule offers this user nothing.
  EXPECT_EQ(paths_of(listed, "wu-download"), std::set<std::string>{});
}

}  // namespace
}  // namespace tallowmere
