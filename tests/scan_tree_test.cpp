/*
 * Tests build_scan_tree, which turns a flat EntryList of rows (id, parent id, size, folder flag,
 * name) into a ScanResult: folder nodes numbered breadth-first from the entry with id kRootId,
 * sizes and counts rolled up, the largest files, and lookups from entry ids to entry and node
 * indexes. Rows go in through list_of, mostly by way of build, which fixes the mode and disk
 * totals, so each test only states rows and what must come out. The describe helpers flatten nodes
 * and top files into strings, so a whole result is checked with one ElementsAre. The cases cover
 * missing roots, repeated, huge and unreachable ids, linked files, very deep paths and moved-from
 * lists.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "platform/platform.h"
#include "scan/tree.h"
#include "util/path.h"

namespace tallowmere {
namespace {

using ::testing::ElementsAre;

constexpr bool D = true;   // folder
constexpr bool F = false;  // file

// One entry as list_of passes it to EntryList::add. parent is the id of the containing folder, and
// the root names itself.
struct Row {
  std::uint64_t id;
  std::uint64_t parent;
  std::uint64_t size;
  bool dir;
  std::string name;
};

// Entries are added in row order, so a row's position is its entry index in the result, which
// entries[i] and entry_path(i) rely on.
EntryList list_of(const std::vector<Row>& rows) {
  EntryList list;
  for (const auto& r : rows) list.add(r.id, r.parent, r.size, r.dir, r.name);
  return list;
}

// Expected paths are written with '/'; the program uses the platform's separator.
std::string native(std::string path) {
  std::replace(path.begin(), path.end(), '/', platform::kPathSeparator);
  return path;
}

// The root of the platform's file system: "/" on Linux, "\\" on Windows.
ScanResult build(const std::vector<Row>& rows, std::string drive = native("/")) {
  // The disk totals are zero, so used bytes are zero, and the drive defaults to the platform's
  // root.
  return build_scan_tree(list_of(rows), std::move(drive), "walk", {0, 0});
}

// Copies a span into a vector so ElementsAre can match it.
std::vector<std::uint32_t> vec(std::span<const std::uint32_t> s) { return {s.begin(), s.end()}; }

// Gives "node <parent-node name path size= files= dirs=", where id and parent are node indexes and
// the counts cover only direct children.
std::string describe(const ScanNode& n) {
  return std::to_string(n.id) + " <" + std::to_string(n.parent) + " " + n.name + " " + n.path +
         " size=" + std::to_string(n.size) + " files=" + std::to_string(n.fileCount) +
         " dirs=" + std::to_string(n.dirCount);
}

std::vector<std::string> describe(const std::vector<ScanNode>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(describe(n));
  return out;
}

std::vector<std::string> describe(const std::vector<TopFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.path + " " + f.name + " " + std::to_string(f.size));
  return out;
}

TEST(ScanTree, WithoutRootThereIsNothingToShow) {
  const struct {
    const char* label;
    std::vector<Row> rows;
  } cases[] = {
      {"empty list", {}},
      {"no id 5", {{6, 5, 0, D, "a"}, {7, 6, 10, F, "f"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The disk totals are still used: 100 total less 40 free gives 60 used bytes even with no
    // tree.
    const ScanResult r = build_scan_tree(list_of(c.rows), "/", "walk", {100, 40});
    EXPECT_TRUE(r.nodes.empty());
    EXPECT_TRUE(r.node_entry.empty());
    EXPECT_TRUE(r.top_files.empty());
    EXPECT_EQ(r.file_count, 0u);
    EXPECT_EQ(r.dir_count, 0u);
    EXPECT_EQ(r.used_bytes, 60u);
    EXPECT_FALSE(r.entry_index(kRootId));
    EXPECT_FALSE(r.entry_node(kRootId));
    // Entries are kept as listed even though no node is built.
    EXPECT_EQ(r.entries.size(), c.rows.size());
  }
  // The lookups still answer for the entries that exist.
  const ScanResult r = build({{6, 5, 0, D, "a"}, {7, 6, 10, F, "f"}});
  EXPECT_EQ(r.entry_index(7), 1u);
  // Folder 6's child is entry 1, found by its parent id alone.
  EXPECT_THAT(vec(r.children(6)), ElementsAre(1u));
  // Without a root nothing rolls up, so an entry keeps its own size.
  EXPECT_EQ(r.entries[0].size, 0u);
}

TEST(ScanTree, UsedBytesIsTotalLessFreeAndNeverNegative) {
  // Used bytes are total less free, floored at zero: 100 and 30 give 70, while 30 total with 100
  // free gives 0 rather than wrapping.
  const struct { std::uint64_t total, free, used; } cases[] = {{100, 30, 70}, {50, 50, 0}, {30, 100, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    const ScanResult r = build_scan_tree(list_of({{5, 5, 0, D, ""}}), "/", "walk", {c.total, c.free});
    EXPECT_EQ(r.total_bytes, c.total);
    EXPECT_EQ(r.free_bytes, c.free);
    EXPECT_EQ(r.used_bytes, c.used) << c.total << " - " << c.free;
  }
}

TEST(ScanTree, FolderSizesAreTheirOwnAndTheirChildren) {
  // As du counts them: a folder's own length and blocks, then all below it. The
  // root names itself as parent.
  const ScanResult r = build({
      {5, 5, 77, D, ""},
      {6, 5, 50, D, "empties"},
      {7, 6, 0, F, "e1"},
      {8, 6, 0, F, "e2"},
      {9, 5, 999, D, "hollow"},
      {10, 5, 3, F, "f"},
  });
  // The root's 77 + empties 50 + hollow 999 + f 3 give 1129. The zero-length e1 and e2 add nothing
  // but still count as two files of empties. The root has one direct file and two direct folders.
  EXPECT_THAT(describe(r.nodes), ElementsAre(native("0 <0 / / size=1129 files=1 dirs=2"),
                                             "1 <0 empties " + native("/empties") + " size=50 files=2 dirs=0",
                                             "2 <0 hollow " + native("/hollow") + " size=999 files=0 dirs=0"));
  // children gives entry indexes in list order, files and folders alike.
  EXPECT_THAT(vec(r.children(kRootId)), ElementsAre(1u, 4u, 5u));
  // Folder entries are rewritten with their rolled-up size.
  EXPECT_EQ(r.entries[0].size, 1129u);
  EXPECT_EQ(r.entries[4].size, 999u);
  EXPECT_EQ(r.scan_bytes, 1129u);
  EXPECT_EQ(r.file_count, 3u);
  // The totals count every file (3) and every folder including the root (3).
  EXPECT_EQ(r.dir_count, 3u);
  // Zero-length files are not top files.
  EXPECT_THAT(describe(r.top_files), ElementsAre(native("/f") + " f 3"));
}

// Disk usage and lengths roll up side by side; a later name of a linked file
// counts in neither and is no top file, while its first name is.
TEST(ScanTree, BothMeasuresCountALinkedFileOnce) {
  EntryList list;
  // The third argument is the length and the fourth the disk usage, as the sparse file's 1 << 30
  // length over 0 disk bytes shows.
  list.add(5, 5, 4096, 4096, true, "");
  list.add(6, 5, 4096, 4096, true, "a");
  list.add(7, 6, 1 << 30, 0, false, "sparse");
  list.add(8, 6, 3000, 4096, false, "first");
  list.add(9, 5, 3000, 4096, false, "later", /*is_link=*/true);
  list.add(10, 5, 1, 8192, false, "tiny");
  // Pairs entry id 9, the later name, with id 8, its first name.
  list.links.push_back({9, 8});
  const ScanResult r = build_scan_tree(std::move(list), native("/"), "walk", {});
  // Disk usage counts root, a and first at 4096 each plus tiny's 8192; the later name adds
  // nothing.
  EXPECT_EQ(r.scan_bytes, 4096u * 3 + 8192);
  EXPECT_EQ(r.scan_apparent_bytes, 4096u * 2 + (1u << 30) + 3000 + 1);
  EXPECT_EQ(r.nodes[1].size, 4096u * 2);
  EXPECT_EQ(r.nodes[1].apparentSize, 4096u + (1u << 30) + 3000);
  // Ranked by disk usage: tiny (8192) beats first (4096), and sparse (0) and the later name are
  // left out.
  EXPECT_THAT(describe(r.top_files), ElementsAre(native("/tiny") + " tiny 8192", native("/a/first") + " first 4096"));
  // Ranked by length there are three: sparse, first and tiny, with sparse first at 1 << 30.
  ASSERT_EQ(r.top_files_apparent.size(), 3u);
  EXPECT_EQ(r.top_files_apparent[0].name, "sparse");
  EXPECT_EQ(r.top_files_apparent[0].size, 0u);
  EXPECT_EQ(r.top_files_apparent[0].apparentSize, 1u << 30);
  // later_names takes an entry index: entry 3 (first) has entry 4 (later) as its later name, and
  // entry 4 has none.
  EXPECT_THAT(r.later_names(3), ElementsAre(4u));
  EXPECT_TRUE(r.later_names(4).empty());
  EXPECT_EQ(r.file_count, 4u);  // every name is a file in its folder
}

TEST(ScanTree, NodesAreBreadthFirstAndChildrenKeepListOrder) {
  // The same tree with the walk's small ids and with far-flung ones that force
  // the hashed lookups. The list order is not the tree order on purpose.
  const struct {
    const char* label;
    // Maps a small test id to the one used in rows. The far-flung map leaves the root id alone so
    // the root is still found.
    std::function<std::uint64_t(std::uint64_t)> id;
  } cases[] = {
      {"dense ids", [](std::uint64_t id) { return id; }},
      {"far-flung ids", [](std::uint64_t id) { return id == kRootId ? id : 1'000'000'000'000 + id * 1'000'003; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto id = c.id;
    const ScanResult r = build({
        {id(5), id(5), 0, D, ""},            // 0
        {id(20), id(21), 7, F, "deep.bin"},  // 1: listed before its folder
        {id(6), id(5), 0, D, "a"},           // 2
        {id(21), id(6), 0, D, "a1"},         // 3
        {id(7), id(5), 0, D, "b"},           // 4
        {id(8), id(5), 100, F, "top.txt"},   // 5
        {id(22), id(7), 5, F, "b.dat"},      // 6
        {id(23), id(6), 0, D, "a2"},         // 7
    });
    // Breadth-first order gives the root, its folders a and b in list order, then a1 and a2. a
    // gets 7 through a1, and the root gets 7 + 5 + 100 = 112.
    EXPECT_THAT(describe(r.nodes),
                ElementsAre(native("0 <0 / / size=112 files=1 dirs=2"), "1 <0 a " + native("/a") + " size=7 files=0 dirs=2",
                            "2 <0 b " + native("/b") + " size=5 files=1 dirs=0",
                            "3 <1 a1 " + native("/a/a1") + " size=7 files=1 dirs=0",
                            "4 <1 a2 " + native("/a/a2") + " size=0 files=0 dirs=0"));
    // node_entry gives, for each node, the index of its entry in the list.
    EXPECT_THAT(r.node_entry, ElementsAre(0u, 2u, 4u, 3u, 7u));
    EXPECT_EQ(r.dir_count, 5u);
    EXPECT_EQ(r.file_count, 3u);

    // Children come back as entry indexes in list order. A file's id or an unknown id gives none.
    EXPECT_THAT(vec(r.children(id(5))), ElementsAre(2u, 4u, 5u));
    EXPECT_THAT(vec(r.children(id(6))), ElementsAre(3u, 7u));
    EXPECT_THAT(vec(r.children(id(21))), ElementsAre(1u));
    EXPECT_TRUE(r.children(id(8)).empty());
    EXPECT_TRUE(r.children(id(99)).empty());

    EXPECT_EQ(r.entry_index(id(21)), 3u);
    EXPECT_EQ(r.entry_index(id(20)), 1u);
    EXPECT_FALSE(r.entry_index(id(99)));
    EXPECT_EQ(r.entry_node(id(5)), 0u);
    EXPECT_EQ(r.entry_node(id(21)), 3u);
    EXPECT_EQ(r.entry_node(id(23)), 4u);
    EXPECT_FALSE(r.entry_node(id(8)));  // files are not nodes

    // deep.bin still gets its full path although it was listed before its folders.
    EXPECT_THAT(describe(r.top_files),
                ElementsAre(native("/top.txt") + " top.txt 100", native("/a/a1/deep.bin") + " deep.bin 7",
                            native("/b/b.dat") + " b.dat 5"));
    EXPECT_EQ(r.entry_path(0), native("/"));
    EXPECT_EQ(r.entry_path(1), native("/a/a1/deep.bin"));
    EXPECT_EQ(r.entry_path(7), native("/a/a2"));
  }
}

TEST(ScanTree, JoinPathAddsExactlyOneSeparator) {
  const std::string s(1, platform::kPathSeparator);
  const std::string other = platform::kPathSeparator == '/' ? "\\" : "/";
  const struct {
    std::string parent, name, joined;
  } cases[] = {
      {s, "etc", s + "etc"},       {s + "a", "b", s + "a" + s + "b"},           {s + "a" + s, "b", s + "a" + s + "b"},
      {"C:", "x", "C:" + s + "x"}, {"C:" + other, "x", "C:" + other + s + "x"},  // only the platform's separator counts
      {"", "x", s + "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_path(c.parent, c.name), c.joined) << c.parent << " + " << c.name;
}

TEST(ScanTree, DriveIsTheRootNameAndPathPrefix) {
  const struct {
    std::string drive, folder, file;
  } cases[] = {
      {"D:", "D:/a", "D:/a/f"},
      {"/", "/a", "/a/f"},
      {"/home/x", "/home/x/a", "/home/x/a/f"},
      {"/home/x/", "/home/x/a", "/home/x/a/f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drive);
    const std::string drive = native(c.drive);
    // The root row's own name is ignored; the drive string becomes both the root's name and the
    // prefix of every path.
    const ScanResult r = build({{5, 5, 0, D, "root-name-unused"}, {6, 5, 0, D, "a"}, {7, 6, 4, F, "f"}}, drive);
    ASSERT_EQ(r.nodes.size(), 2u);
    EXPECT_EQ(r.nodes[0].name, drive);
    EXPECT_EQ(r.nodes[0].path, drive);
    EXPECT_EQ(r.nodes[1].path, native(c.folder));
    ASSERT_EQ(r.top_files.size(), 1u);
    EXPECT_EQ(r.top_files[0].path, native(c.file));
    EXPECT_EQ(r.entry_path(2), native(c.file));
    // A trailing separator on the drive is not doubled, so "/home/x/" gives "/home/x/a".
    EXPECT_EQ(r.entry_path(0), drive);
  }
}

TEST(ScanTree, TopFilesAreTheHundredLargestLargestFirst) {
  std::vector<Row> rows = {{5, 5, 0, D, ""}, {6, 5, 0, D, "x"}, {7, 5, 0, D, "y"}, {8, 7, 0, D, "z"}};
  std::vector<std::uint64_t> sizes;
  for (std::uint64_t s = 1; s <= 250; ++s) sizes.push_back(s);
  for (int i = 0; i < 20; ++i) sizes.push_back(0);
  // Sizes 1 to 250 plus 20 zero-length files, shuffled with a fixed seed so that list order and
  // size order differ.
  std::shuffle(sizes.begin(), sizes.end(), std::mt19937(7));
  std::map<std::string, std::string> expected_path;  // name → path
  std::uint64_t id = 100;
  for (const std::uint64_t size : sizes) {
    // id % 4 spreads the files over the root (5), x (6), y (7) and z (8), in the same order as
    // folder[].
    const std::uint64_t parent = 5 + id % 4;
    const std::string name = "s" + std::to_string(size) + "-" + std::to_string(id) + ".bin";
    const char* folder[] = {"", "/x", "/y", "/y/z"};
    expected_path[name] = native(std::string(folder[parent - 5]) + "/" + name);
    rows.push_back({id++, parent, size, F, name});
  }
  const ScanResult r = build(rows);
  EXPECT_EQ(r.file_count, 270u);
  // The root holds 1 + 2 + … + 250 = 31375 bytes.
  EXPECT_EQ(r.nodes[0].size, 250u * 251u / 2);
  ASSERT_EQ(r.top_files.size(), kTopFileCount);
  for (std::size_t i = 0; i < r.top_files.size(); ++i) {
    const TopFile& f = r.top_files[i];
    // Exactly kTopFileCount files are kept, so the i-th has size 250 − i: 250 down to 151.
    // Zero-length files never reach the list.
    EXPECT_EQ(f.size, 250 - i);
    EXPECT_EQ(f.path, expected_path[f.name]);
  }
}

TEST(ScanTree, TopFilePathKeepsTheNearestNames) {
  // A chain of folders d0 (under the root) … d{depth-1}, with one file at the bottom.
  const struct {
    int depth;
    int first_kept;  // shallowest folder still in the top-file path
  } cases[] = {{511, 0}, {512, 0}, {513, 1}, {600, 88}};
  // The top-file path keeps the drive and the 512 folder names nearest the file. Depth 513 drops
  // d0, and depth 600 drops d0 to d87.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    std::vector<Row> rows = {{5, 5, 0, D, ""}};
    for (int k = 0; k < c.depth; ++k)
      rows.push_back({static_cast<std::uint64_t>(6 + k), static_cast<std::uint64_t>(k == 0 ? 5 : 5 + k), 0, D,
                      "d" + std::to_string(k)});
    rows.push_back({1'000'000, static_cast<std::uint64_t>(5 + c.depth), 42, F, "leaf"});
    const ScanResult r = build(rows, native("/mnt/deep"));

    std::string full = native("/mnt/deep");
    std::string kept = native("/mnt/deep");
    for (int k = 0; k < c.depth; ++k) {
      full = join_path(full, "d" + std::to_string(k));
      if (k >= c.first_kept) kept = join_path(kept, "d" + std::to_string(k));
    }
    ASSERT_EQ(r.top_files.size(), 1u);
    EXPECT_EQ(r.top_files[0].path, join_path(kept, "leaf"));
    // entry_path is not cut and gives the full chain.
    EXPECT_EQ(r.entry_path(static_cast<std::uint32_t>(rows.size() - 1)), join_path(full, "leaf"));
    EXPECT_EQ(r.nodes.back().path, full);
    EXPECT_EQ(r.nodes.size(), static_cast<std::size_t>(c.depth) + 1);
    // The 42 bytes roll up through every level to the root.
    EXPECT_EQ(r.nodes[0].size, 42u);
    EXPECT_EQ(r.nodes.back().size, 42u);
  }
}

TEST(ScanTree, RepeatedIdsCannotLoop) {
  // Folder id 7 appears twice; the later copy sits under 8, which sits under the
  // first 7, so following ids goes round for ever.
  const ScanResult r = build({
      {5, 5, 0, D, ""},   // 0
      {7, 5, 0, D, "c"},  // 1
      {8, 7, 0, D, "d"},  // 2
      {7, 8, 0, D, "e"},  // 3: wins the id
      {9, 8, 4, F, "f"},  // 4
  });
  // The later entry with id 7 takes over lookups by that id.
  EXPECT_EQ(r.entry_index(7), 3u);
  // e is reached under d but is not expanded again, so d appears once and the breadth-first walk
  // ends. The 4 bytes of f roll up to c and the root.
  EXPECT_THAT(describe(r.nodes),
              ElementsAre(native("0 <0 / / size=4 files=0 dirs=1"), "1 <0 c " + native("/c") + " size=4 files=0 dirs=1",
                          "2 <1 d " + native("/c/d") + " size=4 files=1 dirs=1",
                          "3 <2 e " + native("/c/d/e") + " size=0 files=0 dirs=0"));
  EXPECT_EQ(r.file_count, 1u);
  ASSERT_EQ(r.top_files.size(), 1u);
  EXPECT_EQ(r.top_files[0].name, "f");
  // Walking up from f never meets the root; both paths still end.
  EXPECT_FALSE(r.top_files[0].path.empty());
  EXPECT_FALSE(r.entry_path(4).empty());
}

TEST(ScanTree, UnreachableEntriesKeepTheirSizeAndStayOut) {
  const ScanResult r = build({
      {5, 5, 0, D, ""},                // 0
      {6, 5, 10, F, "f"},              // 1
      {7, 999, 123, D, "lost"},        // 2: parent has no entry
      {8, 7, 50, F, "in-lost"},        // 3
      {9, 6, 1000, F, "inside-file"},  // 4: a file is never expanded
      {10, 11, 7, D, "ring-a"},        // 5: a cycle the root never reaches
      {11, 10, 8, D, "ring-b"},        // 6
  });
  // Only the root and f are reached. lost has a missing parent, inside-file hangs under a file,
  // and the ring is never joined to the root.
  EXPECT_THAT(describe(r.nodes), ElementsAre(native("0 <0 / / size=10 files=1 dirs=0")));
  EXPECT_EQ(r.file_count, 1u);
  EXPECT_THAT(describe(r.top_files), ElementsAre(native("/f") + " f 10"));
  // Entries that are never reached keep the sizes they were listed with.
  EXPECT_EQ(r.entries[2].size, 123u);
  EXPECT_EQ(r.entries[5].size, 7u);
  EXPECT_EQ(r.entries[6].size, 8u);
  EXPECT_FALSE(r.entry_node(7));
  // Lookups by parent id still index entries that are never reached, even under a missing id or a
  // file.
  EXPECT_THAT(vec(r.children(999)), ElementsAre(2u));
  EXPECT_THAT(vec(r.children(6)), ElementsAre(4u));
}

TEST(ScanTree, HugeIdsDoNotCostHugeLookups) {
  // One corrupt id near the top of the range among ordinary ones.
  const std::uint64_t huge = ~std::uint64_t{0} - 1;
  const ScanResult r = build({
      {5, 5, 0, D, ""},
      {6, 5, 0, D, "a"},
      {huge, 6, 9, F, "odd"},
      {7, huge, 3, F, "under-a-file"},
  });
  // An id near the top of the 64-bit range still needs an index of less than 1 MiB.
  EXPECT_LT(r.index_bytes(), std::size_t{1} << 20);
  EXPECT_EQ(r.entry_index(huge), 2u);
  EXPECT_THAT(vec(r.children(huge)), ElementsAre(3u));
  // Only odd's 9 bytes reach the root. under-a-file hangs under a file and is not counted.
  EXPECT_EQ(r.nodes[0].size, 9u);
  EXPECT_THAT(describe(r.top_files), ElementsAre(native("/a/odd") + " odd 9"));
}

TEST(ScanTreeEntries, MovedFromListIsEmptyAndReusable) {
  EntryList a;
  a.add(5, 5, 0, true, "");
  a.add(6, 5, 1, false, "x");
  EntryList b = std::move(a);
  // A moved-from list reports zero entries and accepts new ones with fresh indexes.
  EXPECT_EQ(a.size(), 0u);
  a.add(7, 5, 2, false, "y");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a.name(0), "y");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b.name(0), "");
  EXPECT_EQ(b.name(1), "x");
  EntryList c;
  c = std::move(b);
  // Move assignment leaves the source empty in the same way.
  EXPECT_EQ(b.size(), 0u);
  EXPECT_EQ(c.name(1), "x");
}

}  // namespace
}  // namespace tallowmere
