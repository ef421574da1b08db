// `tallowmere dedupe` as a user runs it.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "test_support.h"
#include "util/json.h"

namespace tallowmere {
namespace {

// Sizes below are in mebibytes; 2 * kMiB is 2097152 bytes.
constexpr std::uint64_t kMiB = 1'048'576;

// Exit code and output of one child process; the code stays -1 when the child yields no exit
// status.
struct Run {
  int code = -1;
  std::vector<std::string> lines;
};

Run run(const std::vector<std::string>& argv) {
  test::ChildProcess child(argv);
  Run result;
  while (auto line = child.read_line(std::chrono::minutes(5))) result.lines.push_back(*line);
  // Output is read line by line until read_line gives nothing (end of output, or five minutes
  // without a line), and only then is the child waited on.
  result.code = child.wait().value_or(-1);
  return result;
}

// Standard error joins standard output, so messages can be checked too.
Run run_dedupe(const std::vector<std::string>& args) {
  // The shell receives the binary path as "$0" and the arguments as "$@". exec replaces the shell,
  // so the exit code is the binary's own, and 2>&1 puts its error messages among the lines read.
  std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" dedupe \"$@\" 2>&1", TALLOWMERE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

// Bytes that vary along the file, written out in full so reading them is real work.
std::string content(std::size_t size) {
  std::string bytes(size, '\0');
  // For example, byte 1 is 131 and byte 2 is 262 % 251 = 11. The i / 4096 term shifts the pattern
  // by one for each 4096-byte block.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4096) % 251);
  return bytes;
}

// Three copies of one 2 MiB file, a fourth of the same size that differs only in
// its middle (so its samples agree with theirs), and one file of a size of its own.
class DedupeCli : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = env_.root() / "tree";
    // One buffer is written to all three paths. The third name contains a space, and the test
    // expects it back unchanged in the output.
    const std::string copy = content(2 * kMiB);
    copies_ = {root_ / "one.bin", root_ / "a" / "two.bin", root_ / "a" / "b" / "three bin"};
    for (const auto& path : copies_) test::write_text(path, copy);
    std::string near = copy;
    // Flips the lowest bit of the middle byte, keeping the size at 2 MiB, so only a full read
    // tells this file apart from the copies.
    near[near.size() / 2] ^= 1;
    test::write_text(root_ / "b" / "near.bin", near);
    // Its size matches no other file, so it is never hashed or counted as scanned.
    test::write_text(root_ / "b" / "odd.bin", content(3 * kMiB + 5));
  }

  std::set<std::string> copy_paths() const {
    std::set<std::string> paths;
    for (const auto& path : copies_) paths.insert(path.string());
    return paths;
  }

  std::string copy_hash() const {
    // sha256sum prints "hash  path", so the first 64 characters are the hex digest. It gives an
    // empty string if the command printed nothing.
    auto sum = run({"/usr/bin/sha256sum", copies_[0].string()});
    EXPECT_EQ(sum.code, 0);
    return sum.lines.empty() ? std::string() : sum.lines[0].substr(0, 64);
  }

  test::ScratchEnv env_;
  std::filesystem::path root_;
  std::vector<std::filesystem::path> copies_;
};

TEST_F(DedupeCli, JsonReportsTheCopiesAndRecordsTheScanWhenAsked) {
  auto out = run_dedupe({root_.string(), "--json", "--record"});
  ASSERT_EQ(out.code, 0);
  ASSERT_EQ(out.lines.size(), 1u);
  auto report = parse_json(out.lines[0]);
  ASSERT_TRUE(report) << report.error();
  const Json& value = report->value;
  // There is a single group: near.bin's full hash differs, and odd.bin has no partner.
  ASSERT_EQ(value["groups"].size(), 1u);
  const Json& group = value["groups"][0];
  EXPECT_EQ(group["hash"], copy_hash());
  EXPECT_EQ(group["size"], 2 * kMiB);
  std::set<std::string> paths;
  for (const Json& file : group["files"]) {
    EXPECT_EQ(file["size"], 2 * kMiB);
    paths.insert(file["path"].get<std::string>());
  }
  EXPECT_EQ(paths, copy_paths());
  // One copy is kept and the other two are reclaimable: 2 × 2 MiB = 4 MiB.
  EXPECT_EQ(value["reclaimableBytes"], 2 * 2 * kMiB);
  // Only the four same-sized files count as scanned: 4 files and 4 × 2 MiB = 8 MiB.
  EXPECT_EQ(value["scannedFiles"], 4u);
  EXPECT_EQ(value["scannedBytes"], 4 * 2 * kMiB);

  // With --record the scan behind the search counts like a scan of the page.
  EXPECT_NE(test::read_text(env_.data_dir() / "history.json").find(root_.string()), std::string::npos);
}

TEST_F(DedupeCli, ListAndTextShowEveryCopy) {
  const std::string hash = copy_hash();
  auto list = run_dedupe({root_.string(), "--list"});
  ASSERT_EQ(list.code, 0);
  std::set<std::string> paths;
  for (const auto& line : list.lines) {
    // Each --list line has the form hash, tab, size in bytes, tab, path; there is one line per
    // copy.
    const std::string prefix = hash + "\t" + std::to_string(2 * kMiB) + "\t";
    ASSERT_TRUE(line.starts_with(prefix)) << line;
    paths.insert(line.substr(prefix.size()));
  }
  EXPECT_EQ(list.lines.size(), 3u);
  EXPECT_EQ(paths, copy_paths());

  auto text = run_dedupe({root_.string()});
  ASSERT_EQ(text.code, 0);
  // The output is six lines: a header, three indented paths in no fixed order (so they are
  // compared as a set), a blank line and the summary.
  ASSERT_EQ(text.lines.size(), 6u);
  EXPECT_EQ(text.lines[0], "2.0 MiB × 3  " + hash);
  std::set<std::string> indented(text.lines.begin() + 1, text.lines.begin() + 4);
  std::set<std::string> expected;
  for (const auto& path : copy_paths()) expected.insert("  " + path);
  EXPECT_EQ(indented, expected);
  EXPECT_EQ(text.lines[4], "");
  EXPECT_EQ(text.lines[5], "1 group, 4.0 MiB reclaimable (4194304 bytes on disk), 4 files scanned");
}

TEST_F(DedupeCli, MinimumSizeLeavesSmallerFilesOut) {
  struct Case {
    std::vector<std::string> extra;
    std::size_t groups;
    std::uint64_t scanned;
  };
  // With 3, only odd.bin meets the minimum, and having no same-sized partner it yields no group
  // and no scanned file.
  const Case cases[] = {
      {{}, 1, 4},
      {{"--min-size", "0"}, 1, 4},
      {{"--min-size", "2"}, 1, 4},  // a file of exactly the minimum takes part
      {{"--min-size", "3"}, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{root_.string(), "--json"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto out = run_dedupe(args);
    ASSERT_EQ(out.code, 0);
    ASSERT_EQ(out.lines.size(), 1u);
    auto report = parse_json(out.lines[0]);
    ASSERT_TRUE(report) << report.error();
    const std::string label = c.extra.empty() ? "default" : c.extra.back();
    EXPECT_EQ(report->value["groups"].size(), c.groups) << label;
    EXPECT_EQ(report->value["scannedFiles"], c.scanned) << label;
  }
}

TEST_F(DedupeCli, UsageErrorsAndFailures) {
  // Each of these must exit with code 2. The cases are: a non-number, a negative value, a
  // fraction, a missing value, --json together with --list, two roots, an unknown option, and no
  // root at all.
  const std::vector<std::string> usage_errors[] = {
      {root_.string(), "--min-size", "x"},
      {root_.string(), "--min-size", "-1"},
      {root_.string(), "--min-size", "2.5"},
      {root_.string(), "--min-size"},
      {root_.string(), "--json", "--list"},
      {root_.string(), root_.string()},
      {root_.string(), "--all"},
      {},
  };
  for (const auto& args : usage_errors) {
    auto out = run_dedupe(args);
    std::string joined;
    for (const auto& arg : args) joined += arg + " ";
    EXPECT_EQ(out.code, 2) << joined;
    ASSERT_FALSE(out.lines.empty()) << joined;
    EXPECT_TRUE(out.lines[0].starts_with("tallowmere: ")) << out.lines[0];
  }

  const std::string missing = (env_.root() / "missing").string();
  // A root that does not exist is a failure rather than a usage error, so the run exits with code
  // 1 and the system's text.
  auto out = run_dedupe({missing, "--json"});
  EXPECT_EQ(out.code, 1);
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_EQ(out.lines[0], "tallowmere: " + missing + ": " + std::strerror(ENOENT));
  EXPECT_FALSE(std::filesystem::exists(env_.data_dir() / "history.json"));
}

}  // namespace
}  // namespace tallowmere
