// The duplicate finder over real files: a scan of a scratch folder, then the
// three passes, with files changed behind the scan's back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "commands/scan_session.h"
#include "scan/duplicates.h"
#include "scan/same_content.h"
#include "test_support.h"

namespace tallowmere {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kMiB = 1'048'576;

// Deterministic content that differs between seeds everywhere.
std::string content(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 sha;
  sha.update(std::as_bytes(std::span(bytes.data(), bytes.size())));
  return to_hex(sha.finish());
}

class Duplicates : public ::testing::Test {
 protected:
  std::shared_ptr<const ScanResult> scan() {
    std::atomic<bool> cancel{false};
    auto scanned = run_scan(root.string(), false, cancel, {});
    EXPECT_TRUE(scanned) << scanned.error();
    return scanned ? scanned->result : nullptr;
  }

  // Paths of each group, sorted within the group, groups in report order.
  static std::vector<std::vector<std::string>> group_paths(const DuplicateReport& report) {
    std::vector<std::vector<std::string>> out;
    for (const auto& g : report.groups) {
      std::vector<std::string> paths;
      for (const auto& f : g.files) paths.push_back(f.path);
      std::sort(paths.begin(), paths.end());
      out.push_back(paths);
    }
    return out;
  }

  // `relative` is written with '/'.
  std::string at(const std::string& relative) const { return (root / fs::path(relative).make_preferred()).string(); }

  test::ScratchEnv env;
  fs::path root = env.root() / "tree";
};

TEST_F(Duplicates, ThreeCopiesAndOneThatDiffersOnlyInTheMiddle) {
  const std::string same = content(2 * kMiB, 1);
  std::string middle = same;
  middle[kMiB] ^= 1;
  test::write_text(root / "a.bin", same);
  test::write_text(root / "sub/b.bin", same);
  test::write_text(root / "sub/deeper/c.bin", same);
  test::write_text(root / "d.bin", middle);
  test::write_text(root / "unique.bin", content(2 * kMiB + 1, 2));

  std::mutex mutex;
  std::vector<DuplicateProgress> progress;
  auto report = find_duplicates(*scan(), duplicate_min_size(std::nullopt), [&](const DuplicateProgress& p) {
    std::lock_guard lock(mutex);
    progress.push_back(p);
  });

  EXPECT_EQ(report.scannedFiles, 4u);
  EXPECT_EQ(report.scannedBytes, 8 * kMiB);
  ASSERT_EQ(report.groups.size(), 1u);
  EXPECT_EQ(report.groups[0].hash, sha256_hex(same));
  EXPECT_EQ(report.groups[0].size, 2 * kMiB);
  EXPECT_EQ(group_paths(report)[0], (std::vector<std::string>{at("a.bin"), at("sub/b.bin"), at("sub/deeper/c.bin")}));
  EXPECT_EQ(report.reclaimableBytes, 2 * 2 * kMiB);

  // All four samples agree, so all four are hashed in full: one event each.
  ASSERT_EQ(progress.size(), 4u);
  std::set<std::uint64_t> done;
  for (const auto& p : progress) {
    EXPECT_EQ(p.total, 4u);
    done.insert(p.done);
  }
  EXPECT_EQ(done, (std::set<std::uint64_t>{1, 2, 3, 4}));
}

TEST_F(Duplicates, DifferentSamplesNeverReachTheFullPass) {
  // Equal sizes, different first 64 KiB: only the sampled pass reads them.
  test::write_text(root / "x.bin", content(3 * kMiB, 3));
  test::write_text(root / "y.bin", content(3 * kMiB, 4));
  // Equal samples but a different middle: full pass, no group.
  std::string base = content(3 * kMiB + 7, 5);
  test::write_text(root / "p.bin", base);
  base[kMiB + 5] ^= 0x40;
  test::write_text(root / "q.bin", base);

  int events = 0;
  auto report = find_duplicates(*scan(), kMiB, [&](const DuplicateProgress& p) {
    ++events;
    EXPECT_EQ(p.total, 2u);
  });
  EXPECT_EQ(report.scannedFiles, 4u);
  EXPECT_TRUE(report.groups.empty());
  EXPECT_EQ(report.reclaimableBytes, 0u);
  EXPECT_EQ(events, 2);
}

// Files of zeros agree in their samples whatever their size: the copies are still
// found per size, and a file alone in its size among them is decided at once.
TEST_F(Duplicates, EqualSamplesOfOtherSizesStayApart) {
  for (const char* name : {"z2a", "z2b"}) test::write_text(root / name, std::string(2 * kMiB, '\0'));
  for (const char* name : {"z3a", "z3b"}) test::write_text(root / name, std::string(3 * kMiB, '\0'));
  test::write_text(root / "z4", std::string(4 * kMiB, '\0'));
  test::write_text(root / "r4", content(4 * kMiB, 22));  // only so that z4 passes the size pass

  std::atomic<int> events{0};
  auto report = find_duplicates(*scan(), kMiB, [&](const DuplicateProgress& p) {
    ++events;
    EXPECT_EQ(p.total, 5u);
  });
  EXPECT_EQ(group_paths(report), (std::vector<std::vector<std::string>>{{at("z3a"), at("z3b")}, {at("z2a"), at("z2b")}}));
  EXPECT_EQ(report.groups[0].hash, sha256_hex(std::string(3 * kMiB, '\0')));
  EXPECT_EQ(events, 5);
}

TEST_F(Duplicates, SizesBelowTheMinimumOrTheFloorTakeNoPart) {
  const std::string small = content(kMiB - 1, 6);
  test::write_text(root / "s1", small);
  test::write_text(root / "s2", small);
  const std::string two = content(2 * kMiB, 7);
  test::write_text(root / "t1", two);
  test::write_text(root / "t2", two);
  auto result = scan();

  struct Case {
    std::uint64_t min_size;
    std::uint64_t scanned;
    std::size_t groups;
  };
  for (const Case& c : {Case{0, 2, 1}, Case{1, 2, 1}, Case{2 * kMiB, 2, 1}, Case{2 * kMiB + 1, 0, 0}}) {
    int events = 0;
    auto report = find_duplicates(*result, c.min_size, [&](const DuplicateProgress&) { ++events; });
    EXPECT_EQ(report.scannedFiles, c.scanned) << c.min_size;
    EXPECT_EQ(report.groups.size(), c.groups) << c.min_size;
    if (c.scanned == 0) {
      EXPECT_EQ(events, 0);
    }
  }
}

TEST_F(Duplicates, FilesChangedAfterTheScanAreDropped) {
  const std::string same = content(2 * kMiB, 8);
  for (const char* name : {"a", "b", "c"}) test::write_text(root / name, same);
  const std::string pair = content(4 * kMiB, 9);
  test::write_text(root / "p1", pair);
  test::write_text(root / "p2", pair);
  auto result = scan();

  fs::remove(root / "a");                        // gone: its group shrinks to two
  fs::resize_file(root / "p1", 4 * kMiB - 10);   // shorter than the scan saw: its group vanishes
  auto report = find_duplicates(*result, kMiB);
  EXPECT_EQ(report.scannedFiles, 5u);  // the size pass uses the scan's sizes
  EXPECT_EQ(group_paths(report), (std::vector<std::vector<std::string>>{{at("b"), at("c")}}));
  EXPECT_EQ(report.reclaimableBytes, 2 * kMiB);
}

TEST_F(Duplicates, GroupsComeLargestFirst) {
  const std::string small = content(2 * kMiB, 10);
  const std::string big = content(5 * kMiB, 11);
  const std::string middle = content(3 * kMiB, 12);
  test::write_text(root / "s1", small);
  test::write_text(root / "s2", small);
  test::write_text(root / "m1", middle);
  test::write_text(root / "m2", middle);
  test::write_text(root / "m3", middle);
  test::write_text(root / "b1", big);
  test::write_text(root / "b2", big);

  auto report = find_duplicates(*scan(), kMiB);
  ASSERT_EQ(report.groups.size(), 3u);
  EXPECT_EQ(report.groups[0].size, 5 * kMiB);
  EXPECT_EQ(report.groups[1].size, 3 * kMiB);
  EXPECT_EQ(report.groups[2].size, 2 * kMiB);
  EXPECT_EQ(report.reclaimableBytes, 5 * kMiB + 2 * 3 * kMiB + 2 * kMiB);

  const Json json = to_json(report);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"groups", "reclaimableBytes", "reclaimableApparentBytes", "scannedFiles",
                                            "scannedBytes"}));
  keys.clear();
  for (const auto& [key, value] : json["groups"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"hash", "size", "files"}));
}

TEST_F(Duplicates, CandidatesFolderByFolderWithFullPaths) {
  test::write_text(root / "top.bin", content(kMiB, 13));
  test::write_text(root / "a/inner.bin", content(kMiB + 1, 14));
  test::write_text(root / "a/tiny", "x");
  test::write_text(root / "b/other.bin", content(kMiB + 2, 15));
  auto candidates = duplicate_candidates(*scan(), kMiB);
  std::vector<std::string> paths;
  for (const auto& c : candidates) paths.push_back(c.path);
  // The root's files, then each folder's, breadth first.
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0], at("top.bin"));
  EXPECT_THAT(std::vector<std::string>(paths.begin() + 1, paths.end()),
              ::testing::UnorderedElementsAre(at("a/inner.bin"), at("b/other.bin")));
}

TEST(DuplicateMinSize, MegabytesWithAFloorOfOne) {
  struct Case {
    std::optional<std::uint64_t> mb;
    std::uint64_t bytes;
  };
  for (const Case& c : {Case{std::nullopt, kMiB}, Case{0, kMiB}, Case{1, kMiB}, Case{10, 10 * kMiB},
                        Case{100, 100 * kMiB},
                        Case{std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max()}}) {
    EXPECT_EQ(duplicate_min_size(c.mb), c.bytes);
  }
}

TEST(DuplicateDigests, SampledAndFullDigestsOfRealFiles) {
  test::ScratchDir dir;
  const std::string big = content(200 * 1024, 16);
  const std::string mid = content(100 * 1024, 17);
  test::write_text(dir.path() / "big", big);
  test::write_text(dir.path() / "mid", mid);
  test::write_text(dir.path() / "abc", "abc");
  test::write_text(dir.path() / "empty", "");

  auto hex = [](const std::optional<Sha256Digest>& d) { return d ? to_hex(*d) : std::string("none"); };
  std::vector<std::byte> scratch(2 * kSampleBytes);
  auto sampled_digest = [&](const std::string& path, std::uint64_t size) {
    return tallowmere::sampled_digest(path, size, scratch);
  };
  // A scratch buffer smaller than the files, so that reads go round.
  auto full_digest = [&](const std::string& path) { return tallowmere::full_digest(path, std::span(scratch).first(4096)); };
  // Above 128 KiB: the first and the last 64 KiB; at most 128 KiB: the first 64 KiB only.
  EXPECT_EQ(hex(sampled_digest((dir.path() / "big").string(), big.size())),
            sha256_hex(big.substr(0, 65536) + big.substr(big.size() - 65536)));
  EXPECT_EQ(hex(sampled_digest((dir.path() / "mid").string(), mid.size())), sha256_hex(mid.substr(0, 65536)));
  EXPECT_EQ(hex(sampled_digest((dir.path() / "abc").string(), 3)), sha256_hex("abc"));
  // A file shorter than the scan said, a missing file, a folder.
  EXPECT_EQ(hex(sampled_digest((dir.path() / "abc").string(), 4)), "none");
  EXPECT_EQ(hex(sampled_digest((dir.path() / "big").string(), big.size() + 1)), "none");
  EXPECT_EQ(hex(sampled_digest((dir.path() / "missing").string(), 10)), "none");

  EXPECT_EQ(full_digest((dir.path() / "abc").string()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(full_digest((dir.path() / "empty").string()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(full_digest((dir.path() / "big").string()), sha256_hex(big));
  EXPECT_EQ(full_digest((dir.path() / "missing").string()), std::nullopt);
  EXPECT_EQ(full_digest(dir.path().string()), std::nullopt);
}

// Files of one size read side by side: which sets come out, under which hash,
// and how many files count as decided, whichever file of a set leads it.
TEST(SameContent, SplitsFilesReadSideBySide) {
  constexpr std::size_t kSize = 2 * kCompareChunk + 1000;  // the last chunk is a short one
  const std::string a = content(kSize, 20);
  auto flipped = [&](std::size_t at) {
    std::string bytes = a;
    bytes[at] ^= 0x01;
    return bytes;
  };
  const std::map<char, std::string> variants = {
      {'A', a},
      {'M', flipped(kCompareChunk + 5)},  // differs in the middle chunk
      {'L', flipped(kSize - 1)},          // in the very last byte
      {'F', flipped(0)},                  // in the first
      {'s', a.substr(0, kSize - 10)},     // shorter than the scan said
      {'g', a + "x"},                     // grown after the scan
  };
  struct Case {
    std::string files;  // one letter per file, '-' for one that does not exist
    std::map<std::string, char> sets;  // positions -> variant of the content
    int decided;
  };
  const std::vector<Case> cases = {
      {"AAAM", {{"012", 'A'}}, 4},
      {"AMAM", {{"02", 'A'}, {"13", 'M'}}, 4},
      {"MAA", {{"12", 'A'}}, 3},
      {"LLAA", {{"01", 'L'}, {"23", 'A'}}, 4},
      {"sAA", {{"12", 'A'}}, 2},
      {"AgA", {{"02", 'A'}}, 2},
      {"gAA", {{"12", 'A'}}, 2},
      {"-A", {}, 1},
      {"ALF", {}, 3},
      {"AA", {{"01", 'A'}}, 2},
  };
  BufferPool chunks(kCompareChunk);
  BufferPool whole_files(1000);  // smaller than the files, so that hashing again goes round
  for (const Case& c : cases) {
    test::ScratchDir dir;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      paths.push_back((dir.path() / ("f" + std::to_string(i))).string());
      if (c.files[i] != '-') test::write_text(paths.back(), variants.at(c.files[i]));
    }
    std::vector<const std::string*> inputs;
    for (const std::string& path : paths) inputs.push_back(&path);

    std::atomic<int> decided{0};
    const auto found = split_by_content(inputs, kSize, chunks, whole_files, [&] { ++decided; });
    std::map<std::string, std::string> got;
    for (const SameContent& same : found) {
      std::string positions;
      for (std::size_t i : same.files) positions += static_cast<char>('0' + i);
      got[positions] = same.hash;
    }
    std::map<std::string, std::string> expected;
    for (const auto& [positions, variant] : c.sets) expected[positions] = sha256_hex(variants.at(variant));
    EXPECT_EQ(got, expected) << c.files;
    EXPECT_EQ(decided, c.decided) << c.files;
  }
}

TEST_F(Duplicates, SetsTooLargeToReadSideBySideAreHashedFileByFile) {
  const std::string same = content(kMiB, 21);
  std::string middle = same;
  middle[kMiB / 2] ^= 1;
  const std::size_t copies = kMaxFilesSideBySide + 1;
  for (std::size_t i = 0; i < copies; ++i) test::write_text(root / ("c" + std::to_string(i)), same);
  test::write_text(root / "m", middle);
  test::write_text(root / "m2", middle);

  std::atomic<std::uint64_t> events{0};
  auto report = find_duplicates(*scan(), kMiB, [&](const DuplicateProgress& p) {
    ++events;
    EXPECT_EQ(p.total, copies + 2);
  });
  ASSERT_EQ(report.groups.size(), 2u);
  std::map<std::size_t, std::string> hash_of_count;
  for (const DuplicateGroup& group : report.groups) hash_of_count[group.files.size()] = group.hash;
  EXPECT_EQ(hash_of_count, (std::map<std::size_t, std::string>{{2, sha256_hex(middle)}, {copies, sha256_hex(same)}}));
  EXPECT_EQ(report.reclaimableBytes, (copies - 1 + 1) * kMiB);
  EXPECT_EQ(events, copies + 2);
}

}  // namespace
}  // namespace tallowmere
