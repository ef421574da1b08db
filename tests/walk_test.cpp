#include "scan/walk.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "log/log.h"
#include "platform/linux/stat_path.h"
#include "platform/platform.h"
#include "test_support.h"
#include "util/utf8.h"

namespace tallowmere {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- helpers ---------------------------------------------------------------

struct Seen {
  bool is_dir;
  std::uint64_t size;
  bool operator==(const Seen&) const = default;
};

// Every entry but the root, by its path relative to the root ("sub/file").
std::map<std::string, Seen> by_path(const EntryList& entries) {
  std::map<std::uint64_t, std::size_t> index_of;
  for (std::size_t i = 0; i < entries.size(); ++i) index_of[entries[i].id] = i;
  std::map<std::string, Seen> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].id == kRootId) continue;
    std::string path(entries.name(i));
    for (auto parent = entries[i].parent; parent != kRootId;) {
      const auto& up = entries[index_of.at(parent)];
      path = std::string(entries.name(up)) + "/" + path;
      parent = up.parent;
    }
    out[path] = {entries[i].is_dir(), entries[i].size};
  }
  return out;
}

void make_file(const fs::path& path, std::size_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

std::string root_of(const test::ScratchDir& dir) { return dir.path().string() + "/"; }

WalkOutcome walk(const std::string& root, WalkOptions options = {}) {
  std::atomic<bool> cancel{false};
  return walk_volume(root, cancel, {}, options);
}

// A made-up tree for the lister seam: folder path → its items in listing order.
struct FakeItem {
  std::string name;
  std::uint64_t size = 0;
  bool is_dir = false;
};
using FakeTree = std::map<std::string, std::vector<FakeItem>>;

void fill_fake(const std::vector<FakeItem>& items, platform::Listing& out) {
  out.clear();
  for (const auto& item : items) {
    out.items.push_back({item.size, static_cast<std::uint32_t>(out.names.size()),
                         static_cast<std::uint16_t>(item.name.size()), item.is_dir});
    out.names += item.name;
  }
}

bool list_fake(const FakeTree& tree, const std::string& path, platform::Listing& out) {
  out.clear();
  const auto found = tree.find(path);
  if (found == tree.end()) return false;
  fill_fake(found->second, out);
  return true;
}

// ---- the real file system --------------------------------------------------

TEST(WalkDisk, FindsEveryFileAndFolderWithItsSize) {
  test::ScratchDir dir;
  make_file(dir.path() / "a.txt", 10);
  make_file(dir.path() / "empty.bin", 0);
  make_file(dir.path() / "sub" / "c.dat", 1000);
  make_file(dir.path() / "sub" / "deep" / "d", 5);
  fs::create_directories(dir.path() / "hollow");

  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    WalkOptions options;
    options.threads = threads;
    const auto outcome = walk(root_of(dir), options);
    EXPECT_FALSE(outcome.cancelled);
    ASSERT_FALSE(outcome.entries.empty());
    const auto& root = outcome.entries[0];
    EXPECT_EQ(root.id, kRootId);
    EXPECT_EQ(root.parent, 0u);
    EXPECT_TRUE(root.is_dir());
    EXPECT_EQ(outcome.entries.name(0), root_of(dir));
    const std::map<std::string, Seen> expected = {
        {"a.txt", {false, 10}},  {"empty.bin", {false, 0}},  {"sub", {true, 0}},    {"sub/c.dat", {false, 1000}},
        {"sub/deep", {true, 0}}, {"sub/deep/d", {false, 5}}, {"hollow", {true, 0}},
    };
    EXPECT_EQ(by_path(outcome.entries), expected);
    EXPECT_EQ(outcome.entries.size(), expected.size() + 1);
  }
}

TEST(WalkDisk, IdsOfOneFolderAreContiguousAndDistinctOverall) {
  test::ScratchDir dir;
  for (int f = 0; f < 3; ++f) {
    const auto folder = dir.path() / ("f" + std::to_string(f));
    for (int i = 0; i < 40; ++i) make_file(folder / std::to_string(i), 1);
    fs::create_directories(folder / "inner");
    make_file(folder / "inner" / "x", 1);
  }
  WalkOptions options;
  options.threads = 4;
  const auto outcome = walk(root_of(dir), options);
  std::set<std::uint64_t> ids;
  std::map<std::uint64_t, std::vector<std::uint64_t>> children;  // in entry-list order
  for (std::size_t i = 0; i < outcome.entries.size(); ++i) {
    ids.insert(outcome.entries[i].id);
    if (i > 0) children[outcome.entries[i].parent].push_back(outcome.entries[i].id);
  }
  EXPECT_EQ(ids.size(), outcome.entries.size());
  EXPECT_EQ(*ids.begin(), kRootId);
  EXPECT_EQ(*ids.rbegin(), kRootId + outcome.entries.size() - 1);  // no gaps
  for (const auto& [parent, list] : children) {
    SCOPED_TRACE(parent);
    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_EQ(list[i], list[i - 1] + 1);
  }
}

TEST(WalkDisk, SymlinkIsAFileOfItsOwnSizeAndNotFollowed) {
  test::ScratchDir dir;
  make_file(dir.path() / "target" / "big", 4000);
  const std::string link_text = (dir.path() / "target").string();
  fs::create_directory_symlink(link_text, dir.path() / "link");
  fs::create_symlink("nowhere", dir.path() / "dangling");
  const auto seen = by_path(walk(root_of(dir)).entries);
  EXPECT_EQ(seen.at("link"), (Seen{false, link_text.size()}));
  EXPECT_EQ(seen.at("dangling"), (Seen{false, 7}));
  EXPECT_FALSE(seen.contains("link/big"));
  EXPECT_EQ(seen.size(), 4u);
}

TEST(WalkDisk, HardLinkInTwoFoldersCountsTwice) {
  test::ScratchDir dir;
  make_file(dir.path() / "one" / "data", 777);
  fs::create_directories(dir.path() / "two");
  fs::create_hard_link(dir.path() / "one" / "data", dir.path() / "two" / "same");
  const auto seen = by_path(walk(root_of(dir)).entries);
  EXPECT_EQ(seen.at("one/data"), (Seen{false, 777}));
  EXPECT_EQ(seen.at("two/same"), (Seen{false, 777}));
}

TEST(WalkDisk, RootThatCannotBeListedGivesOnlyTheRoot) {
  test::ScratchDir dir;
  make_file(dir.path() / "plain-file", 3);
  for (const std::string& root : {(dir.path() / "missing").string() + "/", (dir.path() / "plain-file").string()}) {
    SCOPED_TRACE(root);
    int reports = 0;
    std::atomic<bool> cancel{false};
    const auto outcome = walk_volume(root, cancel, [&](const ScanProgress&) { ++reports; });
    ASSERT_EQ(outcome.entries.size(), 1u);
    EXPECT_EQ(outcome.entries[0].id, kRootId);
    EXPECT_EQ(outcome.entries.name(0), root);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_EQ(reports, 0);
  }
}

TEST(WalkDisk, NameThatIsNotUtf8GetsReplacementCharacter) {
  test::ScratchDir dir;
  make_file(dir.path() / std::string("bad\xFFname"), 2);
  make_file(dir.path() / std::string("caf\xC3\xA9"), 1);  // valid: kept as it is
  const auto seen = by_path(walk(root_of(dir)).entries);
  EXPECT_EQ(seen.at("bad\xEF\xBF\xBDname"), (Seen{false, 2}));
  EXPECT_EQ(seen.at("caf\xC3\xA9"), (Seen{false, 1}));
}

TEST(WalkDisk, MountedFolderIsLeftOut) {
  test::ScratchDir dir;
  const auto mount_point = dir.path() / "mounted";
  fs::create_directories(mount_point);
  make_file(dir.path() / "kept", 1);
  if (std::system(("mount -t tmpfs -o size=1m tallowmere-test '" + mount_point.string() + "' 2>/dev/null").c_str()) !=
      0)
    GTEST_SKIP() << "mounting is not permitted here";
  struct Unmount {
    std::string path;
    ~Unmount() { (void)std::system(("umount '" + path + "'").c_str()); }
  } unmount{mount_point.string()};
  make_file(mount_point / "inside", 5);

  const auto seen = by_path(walk(root_of(dir)).entries);
  EXPECT_EQ(seen, (std::map<std::string, Seen>{{"kept", {false, 1}}}));
}

// A folder bigger than one read of the folder and one batch of stat calls:
// every name must still get its own size, in the order the system lists them.
TEST(WalkDisk, LargeFolderKeepsEachNameWithItsSize) {
  test::ScratchDir dir;
  const std::string padding(100, 'p');
  std::map<std::string, Seen> expected;
  for (int i = 0; i < 1500; ++i) {
    const std::string name = padding + std::to_string(i);
    make_file(dir.path() / "big" / name, i % 97);
    expected["big/" + name] = {false, static_cast<std::uint64_t>(i % 97)};
  }
  expected["big"] = {true, 0};
  EXPECT_EQ(by_path(walk(root_of(dir)).entries), expected);
}

// The stat calls go through io_uring when the system has it; the plain
// calls used where it is filtered out must give the same listing.
TEST(WalkLister, SameListingWithoutIoUring) {
  test::ScratchDir dir;
  for (int i = 0; i < 150; ++i) make_file(dir.path() / ("file" + std::to_string(i)), i);
  fs::create_directories(dir.path() / "folder");
  fs::create_symlink("file1", dir.path() / "link");
  make_file(dir.path() / std::string("odd\x80"), 9);

  const auto describe = [&] {
    platform::Listing listing;
    std::string text = platform::list_directory(dir.path().string(), listing) ? "ok\n" : "failed\n";
    for (const auto& item : listing.items)
      text += std::string(listing.name(item)) + " " + std::to_string(item.size) + (item.is_dir ? " dir\n" : "\n");
    return text;
  };
  platform::stat_path_chooser().restart(platform::StatPath::ring);
  const std::string with_ring = describe();
  platform::stat_path_chooser().restart();

  // A child that cannot create an io_uring lists the same folder. It forks
  // from a fresh thread, whose per-thread lister buffers do not exist yet.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  pid_t child = -1;
  std::thread([&] {
    child = fork();
    if (child != 0) return;
    close(pipe_fds[0]);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      _exit(2);
    if (syscall(__NR_io_uring_setup, 4, nullptr) != -1 || errno != ENOSYS) _exit(3);
    const std::string text = describe();
    const bool written = write(pipe_fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    _exit(written ? 0 : 4);
  }).join();
  ASSERT_GT(child, 0);
  close(pipe_fds[1]);
  std::string without_ring;
  char chunk[4096];
  for (ssize_t n; (n = read(pipe_fds[0], chunk, sizeof chunk)) > 0;) without_ring.append(chunk, n);
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "system call filters are not permitted here";
  ASSERT_EQ(WEXITSTATUS(status), 0);

  EXPECT_EQ(without_ring, with_ring);
  EXPECT_NE(with_ring.find("odd\xEF\xBF\xBD 9\n"), std::string::npos);
  EXPECT_NE(with_ring.find("folder 0 dir\n"), std::string::npos);
  EXPECT_NE(with_ring.find("link 5\n"), std::string::npos);
  EXPECT_NE(with_ring.find("file149 149\n"), std::string::npos);
}

TEST(WalkVolumeSpace, ReportsTheVolumeOrNothing) {
  test::ScratchDir dir;
  const auto space = platform::volume_space(dir.path().string());
  ASSERT_TRUE(space.has_value());
  EXPECT_GT(space->total_bytes, 0u);
  EXPECT_LE(space->free_bytes, space->total_bytes);
  EXPECT_FALSE(platform::volume_space((dir.path() / "missing").string()).has_value());
}

// ---- the lister seam -------------------------------------------------------

TEST(WalkSeam, IdsFollowListingOrderNotNameOrder) {
  const FakeTree tree = {
      {"/r/", {{"zeta", 1}, {"alpha", 2, false}, {"mid", 0, true}}},
      {"/r/mid", {{"y", 3}, {"b", 4}}},
  };
  WalkOptions options;
  options.list = [&](const std::string& path, platform::Listing& out) { return list_fake(tree, path, out); };
  const auto outcome = walk("/r/", options);
  std::map<std::string, std::uint64_t> id;
  for (std::size_t i = 1; i < outcome.entries.size(); ++i)
    id[std::string(outcome.entries.name(i))] = outcome.entries[i].id;
  EXPECT_EQ(id.at("zeta"), 6u);
  EXPECT_EQ(id.at("alpha"), 7u);
  EXPECT_EQ(id.at("mid"), 8u);
  EXPECT_EQ(id.at("b"), id.at("y") + 1);
}

TEST(WalkSeam, FolderThatCannotBeListedStaysEmptyAndUnreported) {
  const FakeTree tree = {
      {"/r/", {{"open", 0, true}, {"locked", 0, true}, {"f", 9}}},
      {"/r/open", {{"g", 4}}},
      {"/r/locked/inner", {{"never", 1}}},  // unreachable: its parent fails
  };
  std::vector<std::string> reported;
  std::mutex mutex;
  auto clock = std::chrono::steady_clock::time_point{};
  WalkOptions options;
  options.list = [&](const std::string& path, platform::Listing& out) { return list_fake(tree, path, out); };
  options.now = [&] {  // every reading is an hour later, so each listed folder reports
    std::lock_guard lock(mutex);
    return clock += 1h;
  };
  std::atomic<bool> cancel{false};
  const auto outcome = walk_volume(
      "/r/", cancel,
      [&](const ScanProgress& p) {
        std::lock_guard lock(mutex);
        reported.push_back(p.current.value_or(""));
      },
      options);
  EXPECT_EQ(by_path(outcome.entries),
            (std::map<std::string, Seen>{
                {"open", {true, 0}}, {"locked", {true, 0}}, {"f", {false, 9}}, {"open/g", {false, 4}}}));
  std::sort(reported.begin(), reported.end());
  EXPECT_EQ(reported, (std::vector<std::string>{"/r/", "/r/open"}));
}

TEST(WalkSeam, PathsJoinWithOneSeparator) {
  std::set<std::string> asked;
  std::mutex mutex;
  const FakeTree tree = {{"/", {{"etc", 0, true}}}, {"/etc", {{"ssh", 0, true}}}, {"/etc/ssh", {}}};
  WalkOptions options;
  options.list = [&](const std::string& path, platform::Listing& out) {
    std::lock_guard lock(mutex);
    asked.insert(path);
    return list_fake(tree, path, out);
  };
  walk("/", options);
  EXPECT_EQ(asked, (std::set<std::string>{"/", "/etc", "/etc/ssh"}));
}

// Progress with a clock the lister moves: folder path → (items, time at listing).
TEST(WalkSeam, ProgressComesAtMostEvery150ms) {
  const FakeTree tree = {
      {"/r/", {{"a", 0, true}, {"f1", 1}}},
      {"/r/a", {{"b", 0, true}}},
      {"/r/a/b", {{"c", 0, true}, {"f2", 1}, {"f3", 1}}},
      {"/r/a/b/c", {{"d", 0, true}}},
      {"/r/a/b/c/d", {{"f4", 1}}},
  };
  const std::map<std::string, std::chrono::milliseconds> listed_at = {
      {"/r/", 0ms}, {"/r/a", 149ms}, {"/r/a/b", 150ms}, {"/r/a/b/c", 299ms}, {"/r/a/b/c/d", 300ms},
  };
  const auto start = std::chrono::steady_clock::time_point{} + 1000h;
  std::atomic<std::chrono::steady_clock::time_point> clock{start};
  WalkOptions options;
  options.list = [&](const std::string& path, platform::Listing& out) {
    clock = start + listed_at.at(path);
    return list_fake(tree, path, out);
  };
  options.now = [&] { return clock.load(); };
  std::vector<ScanProgress> events;
  std::atomic<bool> cancel{false};
  walk_volume(
      "/r/", cancel, [&](const ScanProgress& p) { events.push_back(p); }, options);

  ASSERT_EQ(events.size(), 2u);
  const std::pair<std::string, std::uint64_t> expected[] = {{"/r/a/b", 6}, {"/r/a/b/c/d", 8}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].current, expected[i].first);
    EXPECT_EQ(events[i].files, expected[i].second);
    EXPECT_EQ(events[i].phase, "walk");
    EXPECT_EQ(events[i].mode, "walk");
    EXPECT_EQ(events[i].dirs, 0u);
    EXPECT_EQ(events[i].bytes, 0u);
  }
}

// ---- each folder once, depth bounded -----------------------------------------

// The scan's warnings in a log of the test's own ("WARN tallowmere_lib::scan: ...").
class WalkLog : public ::testing::Test {
 protected:
  void SetUp() override {
    log::stop_logging();
    ASSERT_TRUE(log::start_logging(logs_.path(), std::nullopt));
  }
  void TearDown() override { log::stop_logging(); }

  std::vector<std::string> scan_warnings() {
    log::flush_log();
    std::vector<std::string> lines;
    for (const auto& file : test::files_starting_with(logs_.path(), "tallowmere.log.")) {
      std::istringstream in(test::read_text(file));
      for (std::string line; std::getline(in, line);) {
        const auto at = line.find("WARN tallowmere_lib::scan: ");
        if (at != std::string::npos) lines.push_back(line.substr(at));
      }
    }
    return lines;
  }

 private:
  test::ScratchDir logs_;
};

// A folder that lists as its own ancestor (as a cut path or a bind mount of
// an ancestor would) is not entered: without the check this walk never ends.
TEST_F(WalkLog, FolderThatIsItsOwnAncestorIsNotEnteredAgain) {
  const FakeTree tree = {{"/r/", {{"a", 0, true}, {"f", 1}}}, {"/r/a", {{"back", 0, true}, {"g", 2}}}};
  const std::map<std::string, platform::FolderIdentity> identity = {{"/r/", {1, 10}}, {"/r/a", {1, 11}}};
  std::atomic<int> listed{0};
  WalkOptions options;
  options.threads = 4;
  options.list = [&](const std::string& path, platform::Listing& out) {
    ++listed;
    // Known by the last name, so "back" is the root again at any depth, as a real loop would be.
    const std::string folder = path.ends_with("/back") ? "/r/" : path.ends_with("/a") ? "/r/a" : path;
    if (!list_fake(tree, folder, out)) return false;
    out.folder = identity.at(folder);
    return true;
  };
  const auto outcome = walk("/r/", options);
  EXPECT_EQ(by_path(outcome.entries), (std::map<std::string, Seen>{
                                          {"a", {true, 0}}, {"f", {false, 1}}, {"a/back", {true, 0}}, {"a/g", {false, 2}}}));
  EXPECT_EQ(listed, 3);
  EXPECT_EQ(scan_warnings(), std::vector<std::string>{"WARN tallowmere_lib::scan: 文件夹已遍历过，不再进入: /r/a/back"});
}

// The fault this guards against: a drive with U+0000 made every subfolder's
// path open the root folder again, listing it over and over.
TEST_F(WalkLog, CutPathReachesItsFolderOnlyOnce) {
  test::ScratchDir dir;
  make_file(dir.path() / "a.txt", 3);
  make_file(dir.path() / "sub" / "inner" / "b.txt", 4);
  const std::string root = dir.path().string() + std::string("\0/etc/", 6);
  const auto outcome = walk(root);
  EXPECT_EQ(by_path(outcome.entries), (std::map<std::string, Seen>{{"a.txt", {false, 3}}, {"sub", {true, 0}}}));
  EXPECT_EQ(scan_warnings().size(), 1u);
}

// A chain of folders, each holding a file and the next folder, `levels` deep.
TEST_F(WalkLog, DepthBeyondTheBoundStopsWithOneWarning) {
  const struct {
    unsigned levels;
    bool warned;
  } cases[] = {{kMaxWalkDepth, false}, {kMaxWalkDepth + 1, true}, {kMaxWalkDepth + 50, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.levels);
    std::atomic<unsigned> listed{0};
    WalkOptions options;
    options.list = [&](const std::string& path, platform::Listing& out) {
      ++listed;
      const auto depth = static_cast<unsigned>(std::count(path.begin(), path.end(), 'd'));  // "/r/d/d" is 2 deep
      if (depth < c.levels)
        fill_fake({{"f", 1}, {"d", 0, true}}, out);
      else
        fill_fake({{"f", 1}}, out);
      out.folder = platform::FolderIdentity{7, depth};
      return true;
    };
    const auto before = scan_warnings().size();
    const auto outcome = walk("/r/", options);
    const unsigned levels_listed = std::min(c.levels, kMaxWalkDepth) + 1;  // the root is level 0
    EXPECT_EQ(listed, levels_listed);
    // The root, a file per listed folder and every folder that a listing named.
    EXPECT_EQ(outcome.entries.size(), 1 + levels_listed + std::min(c.levels, kMaxWalkDepth + 1));
    const auto warnings = scan_warnings();
    ASSERT_EQ(warnings.size() - before, c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_TRUE(warnings.back().starts_with("WARN tallowmere_lib::scan: 文件夹层级超过 2048 层，更深的文件夹不再遍历: /r/d/"))
          << warnings.back();
    }
  }
}

// ---- cancellation ------------------------------------------------------------

TEST(WalkCancel, AlreadyCancelledListsNothing) {
  int listed = 0;
  WalkOptions options;
  options.list = [&](const std::string&, platform::Listing&) {
    ++listed;
    return true;
  };
  std::atomic<bool> cancel{true};
  const auto outcome = walk_volume("/r/", cancel, {}, options);
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(outcome.entries.size(), 1u);
  EXPECT_EQ(listed, 0);
}

TEST(WalkCancel, CancelDuringAListingStopsBeforeItsSubfolders) {
  const FakeTree tree = {{"/r/", {{"a", 0, true}, {"b", 0, true}}}, {"/r/a", {{"x", 1}}}, {"/r/b", {{"y", 1}}}};
  std::atomic<bool> cancel{false};
  std::set<std::string> listed;
  std::mutex mutex;
  WalkOptions options;
  options.list = [&](const std::string& path, platform::Listing& out) {
    std::lock_guard lock(mutex);
    listed.insert(path);
    cancel = true;
    return list_fake(tree, path, out);
  };
  const auto outcome = walk_volume("/r/", cancel, {}, options);
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(listed, std::set<std::string>{"/r/"});
  EXPECT_EQ(by_path(outcome.entries), (std::map<std::string, Seen>{{"a", {true, 0}}, {"b", {true, 0}}}));
}

TEST(WalkCancel, CancelWhileTheLastFolderIsListedStillCancels) {
  const FakeTree tree = {{"/r/", {{"last", 0, true}}}, {"/r/last", {{"f", 1}}}};
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false;
  bool release = false;
  WalkOptions options;
  options.list = [&](const std::string& path, platform::Listing& out) {
    if (path == "/r/last") {
      std::unique_lock lock(mutex);
      inside = true;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
    }
    return list_fake(tree, path, out);
  };
  std::atomic<bool> cancel{false};
  WalkOutcome outcome;
  std::thread walker([&] { outcome = walk_volume("/r/", cancel, {}, options); });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return inside; });
    cancel = true;
    release = true;
    changed.notify_all();
  }
  walker.join();
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(by_path(outcome.entries), (std::map<std::string, Seen>{{"last", {true, 0}}, {"last/f", {false, 1}}}));
}

// ---- sizing and names ---------------------------------------------------------

// Listings that wait (as on a cold disk) and use no processor: the walk adds threads so
// that more of them are in flight, and still lists every folder once.
TEST(WalkThreads, GrowsWhileItsListingsWaitOnTheDisk) {
  FakeTree tree;
  std::vector<FakeItem> top;
  for (int f = 0; f < 40; ++f) {
    const std::string name = "f" + std::to_string(f);
    top.push_back({name, 0, true});
    std::vector<FakeItem> inner;
    for (int g = 0; g < 10; ++g) inner.push_back({"g" + std::to_string(g), 0, true});
    tree["/r/" + name] = inner;
    for (int g = 0; g < 10; ++g) tree["/r/" + name + "/g" + std::to_string(g)] = {{"file", 1}};
  }
  tree["/r/"] = top;
  std::atomic<int> in_flight{0};
  std::atomic<int> most_in_flight{0};
  std::atomic<std::uint64_t> disk_bytes{0};
  WalkOptions options;
  options.threads = 2;
  options.max_threads = 16;
  options.storage_reads = [&]() -> std::optional<std::uint64_t> { return disk_bytes.load(); };
  options.list = [&](const std::string& path, platform::Listing& out) {
    const int now = ++in_flight;
    for (int seen = most_in_flight; now > seen && !most_in_flight.compare_exchange_weak(seen, now);) {
    }
    disk_bytes += 4096;
    std::this_thread::sleep_for(2ms);
    --in_flight;
    return list_fake(tree, path, out);
  };
  const auto outcome = walk("/r/", options);
  EXPECT_GT(outcome.threads_used, 2u);
  EXPECT_LE(outcome.threads_used, 16u);
  EXPECT_GT(most_in_flight.load(), 2);
  EXPECT_EQ(outcome.entries.size(), 1u + 40 + 400 + 400);

  // The same waits with nothing read from the disk: processors held by other
  // programs, which more threads would not help.
  disk_bytes = 0;
  options.list = [&](const std::string& path, platform::Listing& out) {
    std::this_thread::sleep_for(2ms);
    return list_fake(tree, path, out);
  };
  const auto starved = walk("/r/", options);
  EXPECT_EQ(starved.threads_used, 2u);
  EXPECT_EQ(starved.entries.size(), 1u + 40 + 400 + 400);
}


// A lister that throws ends the walk and reaches its caller, whichever thread it ran on.
TEST(WalkThreads, WhatAListerThrowsReachesTheCaller) {
  const FakeTree tree = {{"/r/", {{"a", 0, true}, {"b", 0, true}}}, {"/r/a", {}}, {"/r/b", {}}};
  WalkOptions options;
  options.threads = 4;
  options.list = [&](const std::string& path, platform::Listing& out) {
    if (path == "/r/b") throw std::runtime_error("listing broke");
    return list_fake(tree, path, out);
  };
  EXPECT_THROW(walk("/r/", options), std::runtime_error);
}

TEST(WalkThreads, ProcessorCountCappedAt16WithEightWhenUnknown) {
  const std::pair<unsigned, unsigned> cases[] = {{0, 8}, {1, 1}, {2, 2}, {16, 16}, {24, 16}};
  for (const auto& [reported, threads] : cases) EXPECT_EQ(walk_thread_count(reported), threads) << reported;
}

TEST(Utf8, ValidTextIsKeptAndEachBadByteBecomesOneReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string input;
    bool valid;
    std::string repaired;
  };
  const Case cases[] = {
      {"", true, ""},
      {"plain ascii name.txt", true, "plain ascii name.txt"},
      {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", true, "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBD", true, "\xEF\xBF\xBD"},
      {"abcdefghij\xFFk", false, "abcdefghij" + r + "k"},  // after a whole 8-byte ASCII block
      {"\x80", false, r},                                  // lone continuation byte
      {"x\xC3", false, "x" + r},                           // cut short at the end
      {"\xE2\x82"
       "A",
       false, r + r + "A"},                            // cut short before ASCII
      {"\xC0\xAF", false, r + r},                      // overlong '/'
      {"\xE0\x80\xAF", false, r + r + r},              // overlong, three bytes
      {"\xED\xA0\x80", false, r + r + r},              // surrogate
      {"\xF4\x90\x80\x80", false, r + r + r + r},      // above U+10FFFF
      {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},  // U+10FFFF itself
      {"\xFE\xFF", false, r + r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(is_valid_utf8(c.input), c.valid);
    EXPECT_EQ(to_valid_utf8(c.input), c.repaired);
    EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.input)));
  }
}

}  // namespace
}  // namespace tallowmere
