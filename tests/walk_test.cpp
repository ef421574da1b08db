#include "scan/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/platform.h"
#include "test_support.h"
#include "util/path.h"
#include "util/utf8.h"
#include "walk_support.h"

namespace tallowmere {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace walk_support;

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

TEST(WalkDisk, RootThatCannotBeListedGivesOnlyTheRoot) {
  test::ScratchDir dir;
  make_file(dir.path() / "plain-file", 3);
  for (const std::string& root :
       {utf8_from_path(dir.path() / "missing") + platform::kPathSeparator, utf8_from_path(dir.path() / "plain-file")}) {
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

TEST(WalkVolumeSpace, ReportsTheVolumeOrNothing) {
  test::ScratchDir dir;
  const auto space = platform::volume_space(utf8_from_path(dir.path()));
  ASSERT_TRUE(space.has_value());
  EXPECT_GT(space->total_bytes, 0u);
  EXPECT_LE(space->free_bytes, space->total_bytes);
  EXPECT_FALSE(platform::volume_space(utf8_from_path(dir.path() / "missing")).has_value());
}

// ---- the lister seam -------------------------------------------------------

TEST(WalkSeam, IdsFollowListingOrderNotNameOrder) {
  const FakeTree tree = {
      {"/r/", {{"zeta", 1}, {"alpha", 2, false}, {"mid", 0, true}}},
      {"/r/mid", {{"y", 3}, {"b", 4}}},
  };
  WalkOptions options;
  options.list = [&](const std::string& path, platform::Listing& out) { return list_fake(tree, path, out); };
  const auto outcome = walk(native("/r/"), options);
  std::map<std::string, std::uint64_t> id;
  for (std::size_t i = 1; i < outcome.entries.size(); ++i)
    id[std::string(outcome.entries.name(i))] = outcome.entries[i].id;
  EXPECT_EQ(id.at("zeta"), 6u);
  EXPECT_EQ(id.at("alpha"), 7u);
  EXPECT_EQ(id.at("mid"), 8u);
  EXPECT_EQ(id.at("b"), id.at("y") + 1);
}

// Names of one file (by device and inode) count once however the folders are
// spread over the threads; what cannot be read is counted and named.
TEST(WalkSeam, LinkedNamesAndUnreadablePlaces) {
  FakeTree tree = {
      {"/r/", {{"a", 0, true}, {"b", 0, true}, {"locked", 0, true}, {"x", 10, false, 8, 42}}},
      {"/r/a", {{"y", 10, false, 8, 42}, {"own", 3, false, 4}}},
      {"/r/b", {{"z", 10, false, 8, 42}, {"other", 10, false, 8, 43}}},
  };
  WalkOptions options;
  options.list = [&](const std::string& path, platform::Listing& out) {
    if (!list_fake(tree, path, out)) return false;
    if (generic(path) == "/r/b") out.unreadable.push_back("gone-bad");
    return true;
  };
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    options.threads = threads;
    const auto outcome = walk(native("/r/"), options);
    std::size_t linked = 0;
    for (std::size_t i = 0; i < outcome.entries.size(); ++i) linked += outcome.entries[i].is_link();
    EXPECT_EQ(linked, 2u);  // of x, y and z, all but the first met
    EXPECT_EQ(outcome.entries.links.size(), 2u);
    EXPECT_EQ(outcome.unreadable_count, 2u);
    std::vector<std::string> named = outcome.unreadable;
    for (auto& path : named) path = generic(path);
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, (std::vector<std::string>{"/r/b/gone-bad", "/r/locked"}));
  }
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
      native("/r/"), cancel,
      [&](const ScanProgress& p) {
        std::lock_guard lock(mutex);
        reported.push_back(generic(p.current.value_or("")));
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
    asked.insert(generic(path));
    return list_fake(tree, path, out);
  };
  walk(native("/"), options);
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
    clock = start + listed_at.at(generic(path));
    return list_fake(tree, path, out);
  };
  options.now = [&] { return clock.load(); };
  std::vector<ScanProgress> events;
  std::atomic<bool> cancel{false};
  walk_volume(
      native("/r/"), cancel, [&](const ScanProgress& p) { events.push_back(p); }, options);

  ASSERT_EQ(events.size(), 2u);
  const std::pair<std::string, std::uint64_t> expected[] = {{"/r/a/b", 6}, {"/r/a/b/c/d", 8}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].current, native(expected[i].first));
    EXPECT_EQ(events[i].files, expected[i].second);
    EXPECT_EQ(events[i].phase, "walk");
    EXPECT_EQ(events[i].mode, "walk");
    EXPECT_EQ(events[i].dirs, 0u);
    EXPECT_EQ(events[i].bytes, 0u);
  }
}

// ---- each folder once, depth bounded -----------------------------------------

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
    const std::string asked = generic(path);
    const std::string folder = asked.ends_with("/back") ? "/r/" : asked.ends_with("/a") ? "/r/a" : asked;
    if (!list_fake(tree, folder, out)) return false;
    out.folder = identity.at(folder);
    return true;
  };
  const auto outcome = walk(native("/r/"), options);
  EXPECT_EQ(by_path(outcome.entries), (std::map<std::string, Seen>{
                                          {"a", {true, 0}}, {"f", {false, 1}}, {"a/back", {true, 0}}, {"a/g", {false, 2}}}));
  EXPECT_EQ(listed, 3);
  EXPECT_EQ(scan_warnings(), std::vector<std::string>{"WARN tallowmere_lib::scan: 文件夹已遍历过，不再进入: " + native("/r/a/back")});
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
    const auto outcome = walk(native("/r/"), options);
    const unsigned levels_listed = std::min(c.levels, kMaxWalkDepth) + 1;  // the root is level 0
    EXPECT_EQ(listed, levels_listed);
    // The root, a file per listed folder and every folder that a listing named.
    EXPECT_EQ(outcome.entries.size(), 1 + levels_listed + std::min(c.levels, kMaxWalkDepth + 1));
    const auto warnings = scan_warnings();
    ASSERT_EQ(warnings.size() - before, c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_TRUE(warnings.back().starts_with("WARN tallowmere_lib::scan: 文件夹层级超过 2048 层，更深的文件夹不再遍历: " + native("/r/d/")))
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
  const auto outcome = walk_volume(native("/r/"), cancel, {}, options);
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
    listed.insert(generic(path));
    cancel = true;
    return list_fake(tree, path, out);
  };
  const auto outcome = walk_volume(native("/r/"), cancel, {}, options);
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
    if (generic(path) == "/r/last") {
      std::unique_lock lock(mutex);
      inside = true;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
    }
    return list_fake(tree, path, out);
  };
  std::atomic<bool> cancel{false};
  WalkOutcome outcome;
  std::thread walker([&] { outcome = walk_volume(native("/r/"), cancel, {}, options); });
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

// What the growth rule reads as the processors' load: a sleep adds nothing to it
// (on Windows std::clock would count the sleep), work does.
TEST(WalkThreads, ProcessorTimeCountsWorkNotWaiting) {
  const double start = platform::process_cpu_seconds();
  std::this_thread::sleep_for(300ms);
  const double after_sleep = platform::process_cpu_seconds();
  EXPECT_LT(after_sleep - start, 0.15);

  const auto give_up = std::chrono::steady_clock::now() + 10s;
  volatile std::uint64_t sum = 0;
  while (platform::process_cpu_seconds() - after_sleep < 0.05 && std::chrono::steady_clock::now() < give_up)
    for (std::uint64_t i = 0; i < 100'000; ++i) sum = sum + i;
  EXPECT_GE(platform::process_cpu_seconds() - after_sleep, 0.05);
}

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
    disk_bytes += 64 * 1024;  // a folder and its files' records off the disk
    std::this_thread::sleep_for(2ms);
    --in_flight;
    return list_fake(tree, path, out);
  };
  const auto outcome = walk(native("/r/"), options);
  EXPECT_EQ(outcome.threads_used, 16u);  // straight to the ceiling, not a step at a time
  EXPECT_GT(most_in_flight.load(), 2);
  EXPECT_EQ(outcome.entries.size(), 1u + 40 + 400 + 400);

  // The same waits with nothing read from the disk: processors held by other
  // programs, which more threads would not help.
  disk_bytes = 0;
  options.list = [&](const std::string& path, platform::Listing& out) {
    std::this_thread::sleep_for(2ms);
    return list_fake(tree, path, out);
  };
  const auto starved = walk(native("/r/"), options);
  EXPECT_EQ(starved.threads_used, 2u);
  EXPECT_EQ(starved.entries.size(), 1u + 40 + 400 + 400);

  // Where the system cannot count reads from storage, idle processors while
  // folders wait are taken as the disk's doing.
  options.storage_reads = [] { return std::optional<std::uint64_t>(); };
  const auto uncounted = walk(native("/r/"), options);
  EXPECT_EQ(uncounted.threads_used, 16u);
  EXPECT_EQ(uncounted.entries.size(), 1u + 40 + 400 + 400);
}


// A lister that throws ends the walk and reaches its caller, whichever thread it ran on.
TEST(WalkThreads, WhatAListerThrowsReachesTheCaller) {
  const FakeTree tree = {{"/r/", {{"a", 0, true}, {"b", 0, true}}}, {"/r/a", {}}, {"/r/b", {}}};
  WalkOptions options;
  options.threads = 4;
  options.list = [&](const std::string& path, platform::Listing& out) {
    if (generic(path) == "/r/b") throw std::runtime_error("listing broke");
    return list_fake(tree, path, out);
  };
  EXPECT_THROW(walk(native("/r/"), options), std::runtime_error);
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
