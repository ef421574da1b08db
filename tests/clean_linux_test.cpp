// The Linux table over a scratch home holding a cache for every rule, with the
// things a temporary folder really holds: sockets, pipes, other users' files,
// fresh and old files, a link to a folder elsewhere, and a second mounted
// volume with its own trash. The system folders of the table (/var/...) are
// re-rooted into the scratch folder; everything else is the program's own.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "clean/clean.h"
#include "clean/user_rules.h"
#include "test_mount.h"
#include "test_support.h"

namespace tallowmere {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

// The owner given to files that must count as another user's. Handing them over needs root.
constexpr uid_t kOtherUser = 65534;

// The contents are filler bytes; only the size matters to the scans.
void write_bytes(const fs::path& path, std::size_t size) { test::write_text(path, std::string(size, 'l')); }

// The modification time of `path` itself (a link's own), to the second.
void set_changed(const fs::path& path, Clock::time_point when) {
  // Sub-second parts are dropped, so the time is whole seconds since the epoch.
  const timespec at{static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count()), 0};
  const timespec times[2] = {at, at};
  // Access and modification times are set alike. AT_SYMLINK_NOFOLLOW dates a link itself rather
  // than what it points at.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A socket file as a running program leaves it (bound; the file stays after the close).
void make_socket(const fs::path& path) {
  fs::create_directories(path.parent_path());
  // SOCK_CLOEXEC keeps the descriptor out of any program started while it is open.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating NUL, hence strictly less than. It is checked
  // before the copy so strcpy stays inside the array.
  ASSERT_LT(path.string().size(), sizeof address.sun_path) << path;
  std::strcpy(address.sun_path, path.c_str());
  // bind is what creates the socket file. The close below ends the socket but leaves the file
  // behind.
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
  ::close(fd);
}

void make_fifo(const fs::path& path) {
  fs::create_directories(path.parent_path());
  // Mode 0600: a pipe that only its owner may open.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// lchown hands over a link itself, not its target. Changing the owner needs root.
void give_away(const fs::path& path) { ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0) << path; }

// The Linux table with its absolute folders moved below `root`.
RuleTable rerooted(const fs::path& root) {
  // Only absolute targets move. With root at sys, /var/tmp becomes sys/var/tmp. Targets that do
  // not start with '/' stay as the table has them.
  RuleTable table = linux_rule_table();
  for (CleanRule& rule : table.rules)
    for (CleanTarget& target : rule.targets)
      if (target.path.starts_with('/')) target.path = root.string() + target.path;
  return table;
}

// A missing folder reads as empty, so an emptied trash compares equal to an empty set whether or
// not its folder remains.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  if (fs::is_directory(folder))
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Each test gets a scratch home and a CleanSystem whose rule table, clock and volume list are
// hooks aimed at that scratch folder.
class LinuxCleaning : public ::testing::Test {
 protected:
  LinuxCleaning() {
    // The table is built afresh on every call. A test may replace this hook, as the user-rule test
    // does, and the next scan or execution sees the new rules.
    system.rules = [this] { return rerooted(sys); };
    // The hook reads the member, so the scan and the test's dating of files share one clock.
    system.now = [this] { return now; };
    // The drive list, narrowed to the volumes mounted inside the scratch folder:
    // the machine's own trashes are not the test's to empty.
    system.volumes = [this] {
      std::vector<platform::MountedVolume> mine;
      for (auto& volume : platform::mounted_volumes())
        if (volume.mount_point.starts_with(env.root().string() + "/")) mine.push_back(std::move(volume));
      return mine;
    };
    // GLib's data folder stays the same for the whole run, so anything earlier tests moved would
    // still be there for the moved_to() checks. The whole Trash, records included, is removed
    // first.
    fs::remove_all(moved_to().parent_path());
  }

  // Where GIO moves things: GLib's data folder, fixed for the whole run (trash_home.cpp).
  static fs::path moved_to() { return fs::path(g_get_user_data_dir()) / "Trash" / "files"; }

  // Keyed by path, so two items with the same path would collapse into the last one.
  std::map<std::string, std::pair<std::string, std::string>> listed(const CleanScanResult& result) {
    std::map<std::string, std::pair<std::string, std::string>> out;
    for (const CleanItem& item : result.items) out[item.path] = {item.ruleId, item.kind};
    return out;
  }

  // Declared first, because every path below is initialised from it.
  test::ScratchEnv env;
  fs::path home = env.root();
  fs::path tmp = env.temp_dir();
  fs::path cache = home / ".cache";
  fs::path config = env.root() / "config";
  // The table's system folders land here after rerooted.
  fs::path sys = env.root() / "system";
  // The scan's clock: eight days after everything the test makes, so all of it is
  // old unless a test dates it later.
  Clock::time_point now = Clock::now() + 8 * 24h;
  // Its rule, clock and volume hooks are set in the constructor above.
  CleanSystem system;
};

TEST_F(LinuxCleaning, EveryRuleTakesWhatItsOwnerMayLoseAndLeavesTheRest) {
  // The temporary folder, as a desktop session leaves it.
  write_bytes(tmp / "old.tmp", 100);
  // fresh.tmp is dated an hour before the scan clock, too young to offer. old.tmp keeps its
  // creation time, eight days earlier.
  write_bytes(tmp / "fresh.tmp", 100);
  set_changed(tmp / "fresh.tmp", now - 1h);
  // A folder directly in the temporary folder is offered whole, as one dir item.
  write_bytes(tmp / "build-1/obj.o", 300);
  make_socket(tmp / "agent.sock");
  make_fifo(tmp / "queue.fifo");
  // The agent's folder stays whole, notes included. So does pipes/, which holds a fifo.
  write_bytes(tmp / "ssh-agent-x/notes", 40);
  make_socket(tmp / "ssh-agent-x/agent.1");  // a running agent's folder: moving it breaks the agent
  write_bytes(tmp / "pipes/log", 40);
  make_fifo(tmp / "pipes/in");
  // Another user's file is not offered. shared/ holds one, so neither shared/ nor mine.txt inside
  // it is offered.
  write_bytes(tmp / "theirs.tmp", 50);
  give_away(tmp / "theirs.tmp");
  write_bytes(tmp / "shared/mine.txt", 60);
  write_bytes(tmp / "shared/theirs.txt", 60);
  give_away(tmp / "shared/theirs.txt");
  write_bytes(env.root() / "outside/big.bin", 5000);
  // The link is offered as a file of its own size. big.bin behind it is never counted or moved.
  fs::create_directory_symlink(env.root() / "outside", tmp / "link-out");
  // The two /var/tmp files span the rule's age limit: eight days is old enough there, two days is
  // not.
  write_bytes(sys / "var/tmp/week-old.tmp", 70);
  write_bytes(sys / "var/tmp/days-old.tmp", 70);
  set_changed(sys / "var/tmp/days-old.tmp", now - 2 * 24h);  // old for /tmp, not for /var/tmp
  // Caches.
  write_bytes(sys / "var/cache/apt/archives/tool_1.0_amd64.deb", 400);
  write_bytes(sys / "var/cache/apt/archives/partial/next_2.0_amd64.deb", 400);
  write_bytes(sys / "var/cache/apt/archives/lock", 1);
  // The pip, npm and cargo caches are offered as the folder just below each cache root (http-v2,
  // content-v2, index.crates.io-1), not file by file.
  write_bytes(cache / "pip/http-v2/a/b", 210);
  write_bytes(home / ".npm/_cacache/content-v2/sha512/x", 220);
  write_bytes(home / ".cargo/registry/cache/index.crates.io-1/serde-1.0.crate", 230);
  write_bytes(sys / "var/crash/_usr_bin_tool.0.crash", 240);
  // notes.txt in the crash folder and CACHEDIR.TAG in fontconfig do not match the rules' patterns
  // and stay.
  write_bytes(sys / "var/crash/notes.txt", 240);
  write_bytes(sys / "var/lib/systemd/coredump/core.tool.0.1.2.zst", 250);
  write_bytes(cache / "fontconfig/0a1b-le64.cache-8", 260);
  write_bytes(cache / "fontconfig/CACHEDIR.TAG", 260);
  write_bytes(cache / "thumbnails/normal/1f.png", 270);
  write_bytes(cache / "thumbnails/large/2f.png", 280);
  write_bytes(cache / "thumbnails/normal/notes.txt", 280);
  // A file under fail/ is offered as its enclosing gnome-thumbnail-factory folder.
  write_bytes(cache / "thumbnails/fail/gnome-thumbnail-factory/3f.png", 290);
  write_bytes(cache / "mesa_shader_cache/ab/cdef", 310);
  write_bytes(home / ".nv/GLCache/5e/1", 320);
  write_bytes(cache / "google-chrome/Default/Cache/Cache_Data/f_000001", 330);
  // Chromium's Code Cache lives under the config folder. Bookmarks next to it is profile data and
  // stays.
  write_bytes(config / "chromium/Default/Code Cache/js/index", 340);
  write_bytes(config / "google-chrome/Default/Bookmarks", 340);
  write_bytes(cache / "microsoft-edge/Default/Cache/Cache_Data/data_1", 350);
  // Two trashes: the home trash and that of a second volume.
  const fs::path home_trash = env.root() / "data/Trash";
  write_bytes(home_trash / "files/old.doc", 11);
  write_bytes(home_trash / "info/old.doc.trashinfo", 1);
  const fs::path volume = env.root() / "volume";
  // A tmpfs mounted inside the scratch folder, which makes it the only volume the volumes hook
  // reports.
  test::TestMount mounted("tmpfs", volume, "tmpfs", 0);
  // The skip comes before any scan, so the files written above are never cleaned.
  if (!mounted.ok()) GTEST_SKIP() << "mounting a volume needs privileges this run does not have";
  // A volume's per-user trash is .Trash-<uid> at its top, as in the freedesktop trash layout.
  const fs::path volume_trash = volume / (".Trash-" + std::to_string(::geteuid()));
  write_bytes(volume_trash / "files/photo.jpg", 22);
  write_bytes(volume_trash / "info/photo.jpg.trashinfo", 1);

  const CleanScanResult scanned = scan_clean_items(system);

  using Listed = std::pair<std::string, std::string>;
  // All trashes together are one item under one display name, of kind recycle_bin.
  const std::map<std::string, Listed> expected = {
      {(tmp / "old.tmp").string(), {"win-temp", "file"}},
      {(tmp / "build-1").string(), {"win-temp", "dir"}},
      {(tmp / "link-out").string(), {"win-temp", "file"}},  // the link itself, its own size
      {(sys / "var/tmp/week-old.tmp").string(), {"sys-temp", "file"}},
      {(sys / "var/cache/apt/archives/tool_1.0_amd64.deb").string(), {"wu-download", "file"}},
      {(cache / "pip/http-v2").string(), {"do-cache", "dir"}},
      {(home / ".npm/_cacache/content-v2").string(), {"do-cache", "dir"}},
      {(home / ".cargo/registry/cache/index.crates.io-1").string(), {"do-cache", "dir"}},
      {(sys / "var/crash/_usr_bin_tool.0.crash").string(), {"minidump", "file"}},
      {(sys / "var/lib/systemd/coredump/core.tool.0.1.2.zst").string(), {"minidump", "file"}},
      {(cache / "fontconfig/0a1b-le64.cache-8").string(), {"prefetch", "file"}},
      {(cache / "thumbnails/normal/1f.png").string(), {"thumbs", "file"}},
      {(cache / "thumbnails/large/2f.png").string(), {"thumbs", "file"}},
      {(cache / "thumbnails/fail/gnome-thumbnail-factory").string(), {"thumbs", "dir"}},
      {(cache / "mesa_shader_cache/ab").string(), {"d3dscache", "dir"}},
      {(home / ".nv/GLCache/5e").string(), {"d3dscache", "dir"}},
      {(cache / "google-chrome/Default/Cache/Cache_Data/f_000001").string(), {"chrome-cache", "file"}},
      {(config / "chromium/Default/Code Cache/js").string(), {"chrome-cache", "dir"}},
      {(cache / "microsoft-edge/Default/Cache/Cache_Data/data_1").string(), {"edge-cache", "file"}},
      {"所有盘回收站", {"recycle-bin", "recycle_bin"}},
  };
  // An exact match: any extra offered item fails. This is how everything meant to stay is checked
  // at scan time.
  EXPECT_EQ(listed(scanned), expected);
  for (const CleanItem& item : scanned.items) {
    if (item.kind == "recycle_bin") {
      // 11 bytes in the home trash plus 22 on the volume.
      EXPECT_EQ(item.size, 11u + 22u) << "both trashes measured";
    }
  }

  // The items go together with the scan's seen record. The later tests show that execution weighs
  // each item again before moving it.
  CleanOutcome outcome = execute_clean(scanned.items, scanned.seen, system);

  EXPECT_EQ(outcome.errors, std::vector<std::string>{});
  // The trash's 33 bytes freed for good (emptied before anything moved in); the rest only moved.
  EXPECT_EQ(outcome.freedBytes, 33u);
  // Everything else counts as trashed: the total less the 33 freed.
  EXPECT_EQ(outcome.trashedBytes, scanned.totalBytes - 33u);
  // Moved into the trash, each with its record; gone from where it was.
  for (const CleanItem& item : scanned.items) {
    // The trash item is emptied, not moved, so it has no name of its own in moved_to().
    if (item.kind == "recycle_bin") continue;
    // Every file name in this test is distinct, so each item lands in the trash under its own
    // name.
    const std::string name = fs::path(item.path).filename();
    // symlink_status makes the moved link count by itself, not by its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(item.path))) << item.path;
    EXPECT_TRUE(fs::exists(fs::symlink_status(moved_to() / name))) << name;
    const std::string record = test::read_text(moved_to().parent_path() / "info" / (name + ".trashinfo"));
    EXPECT_NE(record.find("[Trash Info]"), std::string::npos) << name;
    EXPECT_NE(record.find("Path="), std::string::npos) << name;
  }
  // Untouched: the fresh file, sockets and pipes and the folders holding them, other users'
  // files and the folder sharing one, files beside the patterns, and the link's target.
  for (const fs::path& stays :
       {tmp / "fresh.tmp", tmp / "agent.sock", tmp / "queue.fifo", tmp / "ssh-agent-x/agent.1", tmp / "pipes/in",
        tmp / "theirs.tmp", tmp / "shared/mine.txt", tmp / "shared/theirs.txt", sys / "var/tmp/days-old.tmp",
        sys / "var/cache/apt/archives/partial/next_2.0_amd64.deb", sys / "var/cache/apt/archives/lock",
        sys / "var/crash/notes.txt", cache / "fontconfig/CACHEDIR.TAG", cache / "thumbnails/normal/notes.txt",
        config / "google-chrome/Default/Bookmarks"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(stays))) << stays;
  // Still a socket and a pipe, not plain files left in their place.
  EXPECT_TRUE(fs::is_socket(tmp / "agent.sock"));
  EXPECT_TRUE(fs::is_fifo(tmp / "queue.fifo"));
  EXPECT_EQ(test::read_text(env.root() / "outside/big.bin"), std::string(5000, 'l'));
  // The link went to the trash as a link, while the folder it led to kept big.bin intact.
  EXPECT_TRUE(fs::is_symlink(moved_to() / "link-out"));
  // Both trashes emptied, down to their records.
  EXPECT_EQ(names_in(home_trash / "files"), std::set<std::string>{});
  EXPECT_EQ(names_in(home_trash / "info"), std::set<std::string>{});
  EXPECT_EQ(names_in(volume_trash / "files"), std::set<std::string>{});
  EXPECT_EQ(names_in(volume_trash / "info"), std::set<std::string>{});
}

// The caches of Linux programs: each browser or mail profile's cache2, Go's build cache
// (a day's age, as builds write into it), yarn's, pnpm's and VS Code's.
TEST_F(LinuxCleaning, ProgramCachesOfEveryProfileAreOffered) {
  const fs::path firefox = cache / "mozilla/firefox";
  // For each profile, the entries folder and the index file beside it are offered.
  write_bytes(firefox / "ab12.default-release/cache2/entries/E1", 300);
  write_bytes(firefox / "ab12.default-release/cache2/index", 10);
  write_bytes(firefox / "cd34.work/cache2/entries/E2", 200);
  write_bytes(firefox / "ab12.default-release/startupCache/scriptCache.bin", 50);  // not cache2
  write_bytes(firefox / "cache2/entries/E3", 50);                                   // no profile
  write_bytes(env.root() / "elsewhere/cache2/entries/E4", 50);
  fs::create_directory_symlink(env.root() / "elsewhere", firefox / "linked");      // a linked profile
  write_bytes(cache / "thunderbird/q9.default/cache2/entries/T1", 120);
  // 0a is old throughout and is offered as a folder. 0b holds a file written an hour before the
  // scan clock, within a day, so it stays.
  write_bytes(cache / "go-build/0a/0a1b-d", 130);
  write_bytes(cache / "go-build/0b/0b2c-d", 140);
  set_changed(cache / "go-build/0b/0b2c-d", now - 1h);  // a build is writing here
  write_bytes(cache / "yarn/v6/npm-left-pad-1.3.0/index.js", 150);
  // Yarn's older cache is offered as its v6 folder; berry's cache is offered file by file, as
  // zips.
  write_bytes(home / ".yarn/berry/cache/left-pad-npm-1.3.0.zip", 155);
  // pnpm's store sits under the scratch data folder, where the home trash also lives.
  write_bytes(env.root() / "data/pnpm/store/v3/files/00/abc", 160);
  write_bytes(config / "Code/CachedData/1a2b/chrome/js/x.code", 170);
  // settings.json lies outside CachedData and stays.
  write_bytes(config / "Code/User/settings.json", 170);

  const CleanScanResult scanned = scan_clean_items(system);

  using Listed = std::pair<std::string, std::string>;
  std::map<std::string, Listed> found;
  // The trash item appears whatever the test writes, so it is dropped before the comparison.
  for (const auto& [path, listed_as] : listed(scanned))
    if (listed_as.first != "recycle-bin") found[path] = listed_as;
  const std::map<std::string, Listed> expected = {
      {(firefox / "ab12.default-release/cache2/entries").string(), {"firefox-cache", "dir"}},
      {(firefox / "ab12.default-release/cache2/index").string(), {"firefox-cache", "file"}},
      {(firefox / "cd34.work/cache2/entries").string(), {"firefox-cache", "dir"}},
      {(cache / "thunderbird/q9.default/cache2/entries").string(), {"thunderbird-cache", "dir"}},
      {(cache / "go-build/0a").string(), {"go-build-cache", "dir"}},
      {(cache / "yarn/v6").string(), {"yarn-cache", "dir"}},
      {(home / ".yarn/berry/cache/left-pad-npm-1.3.0.zip").string(), {"yarn-cache", "file"}},
      {(env.root() / "data/pnpm/store/v3").string(), {"pnpm-cache", "dir"}},
      {(config / "Code/CachedData/1a2b").string(), {"vscode-cache", "dir"}},
  };
  EXPECT_EQ(found, expected);

  // Only the Firefox items run: 300 + 10 + 200 = 510 bytes.
  std::vector<CleanItem> firefox_items;
  for (const CleanItem& item : scanned.items)
    if (item.ruleId == "firefox-cache") firefox_items.push_back(item);
  CleanOutcome outcome = execute_clean(firefox_items, scanned.seen, system);
  EXPECT_EQ(outcome.errors, std::vector<std::string>{});
  EXPECT_EQ(outcome.trashedBytes, 510u);
  EXPECT_FALSE(fs::exists(firefox / "ab12.default-release/cache2/entries"));
  // The index file lands in the trash under its own name.
  EXPECT_TRUE(fs::exists(moved_to() / "index"));
  EXPECT_TRUE(fs::exists(firefox / "ab12.default-release/startupCache/scriptCache.bin"));
  // E4 is reachable only through the linked profile, which the scan does not follow.
  EXPECT_TRUE(fs::exists(env.root() / "elsewhere/cache2/entries/E4"));
}

// A rule of the user's own is checked like the built-in ones: only the user's own plain
// entries of its folder are offered, and they go to the trash.
TEST_F(LinuxCleaning, ARuleOfTheUsersOwnIsOfferedAndMovedToTheTrash) {
  // give_away needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  const fs::path junk = home / "work/junk";
  const fs::path logs = home / "work/logs";
  write_bytes(junk / "old.bin", 100);
  write_bytes(junk / "build/out.o", 200);
  write_bytes(junk / "theirs.bin", 50);
  give_away(junk / "theirs.bin");
  write_bytes(junk / "shared/theirs.txt", 50);
  give_away(junk / "shared/theirs.txt");
  make_socket(junk / "daemon.sock");
  write_bytes(junk / "with-socket/data", 30);
  make_socket(junk / "with-socket/s");
  write_bytes(logs / "a.log", 40);
  write_bytes(logs / "fresh.log", 40);
  set_changed(logs / "fresh.log", now - 1h);
  write_bytes(logs / "notes.txt", 40);
  // A mount point inside the rule's folder, and a folder that holds one further down: neither is
  // offered.
  test::TestMount mounted("tmpfs", junk / "mounted", "tmpfs", 0);
  if (!mounted.ok()) GTEST_SKIP() << "mounting a volume needs privileges this run does not have";
  write_bytes(junk / "mounted/inside.bin", 60);
  test::TestMount mounted_deeper("tmpfs", junk / "holds-mount/m", "tmpfs", 0);
  write_bytes(junk / "holds-mount/m/inside.bin", 60);
  // user-1 takes anything in junk at any age. user-2 takes only *.log in logs that has gone 2 days
  // unchanged, so fresh.log (an hour old) and notes.txt stay.
  const std::vector<UserCleanRule> rules = {{"user-1", junk.string(), "", 0}, {"user-2", logs.string(), "*.log", 2}};
  ASSERT_TRUE(check_user_rules(rules)) << check_user_rules(rules).error();
  // The hook now adds the user rules to the rerooted table.
  system.rules = [&] { return with_user_rules(rerooted(sys), rules); };

  const CleanScanResult scanned = scan_clean_items(system);

  std::map<std::string, std::pair<std::string, std::string>> mine;
  for (const auto& [path, listed_as] : listed(scanned))
    if (listed_as.first.starts_with("user-")) mine[path] = listed_as;
  using Listed = std::pair<std::string, std::string>;
  // Only these three are offered. theirs.bin, daemon.sock and the folders holding another user's
  // file, a socket or a mount are all left out.
  EXPECT_EQ(mine, (std::map<std::string, Listed>{{(junk / "old.bin").string(), {"user-1", "file"}},
                                                 {(junk / "build").string(), {"user-1", "dir"}},
                                                 {(logs / "a.log").string(), {"user-2", "file"}}}));
  for (const CleanItem& item : scanned.items) {
    if (item.ruleId != "user-1") continue;
    // User rules get the category 自定义 and a name built from the last part of their folder.
    EXPECT_EQ(item.category, "自定义");
    EXPECT_EQ(item.ruleName, "自定义：junk");
  }

  std::vector<CleanItem> chosen;
  for (const CleanItem& item : scanned.items)
    if (item.ruleId.starts_with("user-")) chosen.push_back(item);
  CleanOutcome outcome = execute_clean(chosen, scanned.seen, system);
  EXPECT_EQ(outcome.errors, std::vector<std::string>{});
  // 100 + 200 + 40 = 340 bytes.
  EXPECT_EQ(outcome.trashedBytes, 340u);
  for (const char* moved : {"old.bin", "build", "a.log"}) EXPECT_TRUE(fs::exists(moved_to() / moved)) << moved;
  for (const fs::path& stays : {junk / "theirs.bin", junk / "shared/theirs.txt", junk / "with-socket/data",
                                junk / "mounted/inside.bin", junk / "holds-mount/m/inside.bin", logs / "fresh.log",
                                logs / "notes.txt"})
    EXPECT_TRUE(fs::exists(stays)) << stays;
  EXPECT_TRUE(fs::is_socket(junk / "daemon.sock"));

  // A rule removed from the settings since the scan takes nothing more.
  write_bytes(junk / "later.bin", 10);
  const CleanScanResult again = scan_clean_items(system);
  // The rules go back to the built-in table between the scan and the execution. Execution
  // therefore checks the item against the rules in force at that moment, not those of the scan.
  system.rules = [this] { return rerooted(sys); };
  std::vector<CleanItem> later;
  for (const CleanItem& item : again.items)
    if (item.ruleId == "user-1") later.push_back(item);
  ASSERT_EQ(later.size(), 1u);
  // The refusal names the path, with the same out-of-scope message used for items that changed
  // after the scan.
  EXPECT_EQ(execute_clean(later, again.seen, system).errors,
            std::vector<std::string>{(junk / "later.bin").string() + ": 不在清理规则范围内"});
  EXPECT_TRUE(fs::exists(junk / "later.bin"));
}

TEST_F(LinuxCleaning, RulesOfTheUsersOwnAtForbiddenPlacesAreRefused) {
  // The one accepted case: an existing folder of the user's own, with a pattern and an age in
  // range.
  const fs::path mine = home / "mine";
  fs::create_directories(mine);
  write_bytes(home / "a-file", 1);
  struct Case {
    UserCleanRule rule;
    std::string refusal;  // empty: accepted
  };
  // One message for every folder that is not a plain absolute path: relative, with .., with % or *
  // parts, or with a backslash.
  const std::string not_plain = "文件夹须是完整的绝对路径（不含 .、..、% 和 * 这样的部分）";
  std::vector<Case> cases = {
      {{"user-1", mine.string(), "*.log", 7}, ""},
      {{"user-1", "/", "", 0}, "不能清理系统文件夹 /"},
      {{"user-1", "/etc", "", 0}, "不能清理系统文件夹 /etc"},
      {{"user-1", "/usr/share/doc", "", 0}, "不能清理系统文件夹 /usr/share/doc"},
      {{"user-1", "/var/lib/apt", "", 0}, "不能清理系统文件夹 /var/lib/apt"},
      {{"user-1", home.string(), "", 0}, "不能清理整个主文件夹，请选择其中的一个文件夹"},
      {{"user-1", (mine / "..").string(), "", 0}, not_plain},
      {{"user-1", "mine", "", 0}, not_plain},
      {{"user-1", mine.string() + "/%HOME%", "", 0}, not_plain},
      {{"user-1", mine.string() + "/*", "", 0}, not_plain},
      {{"user-1", mine.string() + "\\x", "", 0}, not_plain},
      {{"user-1", (home / "missing").string(), "", 0}, "文件夹不存在或不是文件夹"},
      {{"user-1", (home / "a-file").string(), "", 0}, "文件夹不存在或不是文件夹"},
      {{"user-1", mine.string(), "sub/*.log", 0}, "文件名模式只能是一个文件名，可含 * 和 ?"},
      {{"user-1", mine.string(), "", 3651}, "最短未改动天数须在 0 到 3650 之间"},
      {{"win-temp", mine.string(), "", 0}, "规则标识无效：win-temp"},
  };
  // A link to a system folder is judged by where it leads.
  fs::create_directory_symlink("/etc", home / "etc-link");
  // The refusal names the target /etc, not the link's own path.
  cases.push_back({{"user-1", (home / "etc-link").string(), "", 0}, "不能清理系统文件夹 /etc"});
  // Only root can hand a folder to another user, so the ownership case is added only then.
  if (::geteuid() == 0) {
    fs::create_directories(home / "theirs");
    give_away(home / "theirs");
    cases.push_back({{"user-1", (home / "theirs").string(), "", 0}, "该文件夹属于其他用户，不能清理"});
  }
  for (const Case& c : cases) {
    const auto checked = check_user_rule(c.rule);
    // An accepted rule maps to the empty string, so an empty expectation means accepted.
    EXPECT_EQ(checked ? std::string() : checked.error(), c.refusal) << c.rule.folder;
  }
  // A list names the refused rule's folder, and ids are one each.
  const UserCleanRule ok{"user-1", mine.string(), "", 0};
  // In a list, the refusal is prefixed with the refused rule's folder.
  EXPECT_EQ(check_user_rules({ok, {"user-2", "/etc", "", 0}}).error(), "/etc: 不能清理系统文件夹 /etc");
  // Two rules with the same id are refused, named by the folder of the repeat.
  EXPECT_EQ(check_user_rules({ok, ok}).error(), mine.string() + ": 规则标识重复");
  // Refused rules never reach the table, and the trash stays last.
  const RuleTable table = with_user_rules(linux_rule_table(), {ok, {"user-2", "/etc", "", 0}});
  // The /etc rule is dropped, so the table grows by one.
  EXPECT_EQ(table.rules.size(), linux_rule_table().rules.size() + 1);
  EXPECT_EQ(table.rules[table.rules.size() - 2].id, "user-1");
  // User rules go just before the trash rule, which stays last.
  EXPECT_EQ(table.rules.back().id, "recycle-bin");
}

// What changes between the scan and the execution is weighed again just before
// an item moves: each case is refused and nothing of it moves.
TEST_F(LinuxCleaning, AnItemThatStoppedBeingOfferedIsRefused) {
  struct Case {
    const char* what;
    const char* name;
    // Called after the scan with the item's path and the scan clock.
    void (*after_scan)(const fs::path& item, Clock::time_point scan_time);
  };
  const Case cases[] = {
      {"a socket made inside", "with-socket", [](const fs::path& item, Clock::time_point) { make_socket(item / "s"); }},
      {"a pipe made inside", "with-pipe", [](const fs::path& item, Clock::time_point) { make_fifo(item / "p"); }},
      {"another user's file put inside", "with-theirs",
       [](const fs::path& item, Clock::time_point) {
         write_bytes(item / "theirs", 3);
         give_away(item / "theirs");
       }},
      {"given to another user", "given-away", [](const fs::path& item, Clock::time_point) { give_away(item); }},
      {"written to again", "written",
       [](const fs::path& item, Clock::time_point scan_time) {
         write_bytes(item / "new", 3);
         // Dated an hour before the scan clock, so the folder now holds a fresh file.
         set_changed(item / "new", scan_time - 1h);
       }},
  };
  for (const Case& c : cases) {
    const fs::path item = tmp / c.name;
    // Each case starts from its own folder holding one old 10-byte file, which the scan must
    // offer.
    write_bytes(item / "kept", 10);
    const CleanScanResult scanned = scan_clean_items(system);
    const auto found = std::find_if(scanned.items.begin(), scanned.items.end(),
                                    [&](const CleanItem& i) { return i.path == item.string(); });
    ASSERT_NE(found, scanned.items.end()) << c.what;
    c.after_scan(item, now);

    // Executed with the item exactly as the scan found it; only the disk has changed.
    CleanOutcome outcome = execute_clean({*found}, scanned.seen, system);

    EXPECT_EQ(outcome.errors, std::vector<std::string>{item.string() + ": 不在清理规则范围内"}) << c.what;
    EXPECT_EQ(outcome.trashedBytes, 0u) << c.what;
    EXPECT_TRUE(fs::exists(item / "kept")) << c.what;
    // Nothing of the folder reached the trash.
    EXPECT_FALSE(fs::exists(moved_to() / c.name)) << c.what;
    // Removed so the next case's scan starts without this folder.
    fs::remove_all(item);
  }
}

TEST_F(LinuxCleaning, FoldersThisProcessCannotEmptyOfferNothing) {
  write_bytes(tmp / "old.tmp", 10);
  // With the default hook, the one old file is offered.
  ASSERT_EQ(scan_clean_items(system).items.size(), 1u);
  std::vector<std::string> asked;
  // A hook that refuses every folder and records each one it is asked about.
  system.can_trash_from = [&](const std::string& folder) {
    asked.push_back(folder);
    return false;
  };
  EXPECT_TRUE(scan_clean_items(system).items.empty());
  // Only the temporary folder holds anything, and the hook is asked about it once, by its
  // canonical path, with any link in the scratch temp path resolved.
  EXPECT_EQ(asked, std::vector<std::string>{fs::canonical(tmp).string()});  // by its real path
}

}  // namespace
}  // namespace tallowmere
