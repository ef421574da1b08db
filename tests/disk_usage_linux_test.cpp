// The sizes a scan reports against the system's own tools on the same tree: du
// for disk usage and lengths, df for the volume.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "test_support_posix.h"
#include "util/json.h"

namespace tallowmere {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kAsNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

struct ToolRun {
  std::vector<std::string> lines;
  int code = -1;
};

// Standard output only; what goes to standard error goes to the test's own.
ToolRun run(std::vector<std::string> argv, const std::vector<std::string>& prefix = {}) {
  argv.insert(argv.begin(), prefix.begin(), prefix.end());
  test::ChildProcess child(argv);
  ToolRun result;
  while (auto line = child.read_line(std::chrono::minutes(5))) result.lines.push_back(*line);
  result.code = child.wait(std::chrono::minutes(5)).value_or(-1);
  return result;
}

// Standard error only, its lines.
ToolRun run_stderr(std::vector<std::string> argv, const std::vector<std::string>& prefix = {}) {
  std::vector<std::string> shell{"/bin/sh", "-c", "exec \"$@\" 2>&1 >/dev/null", "sh"};
  shell.insert(shell.end(), argv.begin(), argv.end());
  return run(shell, prefix);
}

// du's total for `path` in bytes: disk usage with -B1, lengths with -b.
std::uint64_t du(const fs::path& path, const char* unit, const std::vector<std::string>& prefix = {}) {
  const ToolRun out = run({"/usr/bin/du", "-sx", unit, path.string()}, prefix);
  if (out.lines.empty()) return 0;
  return std::stoull(out.lines.back().substr(0, out.lines.back().find('\t')));
}

Json scan_json(const fs::path& path, const std::vector<std::string>& prefix, int expected_code) {
  const ToolRun out = run({TALLOWMERE_BINARY, "scan", path.string(), "--json"}, prefix);
  EXPECT_EQ(out.code, expected_code);
  if (out.lines.size() != 1) return Json::object();
  auto parsed = parse_json(out.lines[0]);
  return parsed ? parsed->value : Json::object();
}

std::uint64_t allocated(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_blocks) * 512 : 0;
}

void write_pattern(const fs::path& path, std::size_t bytes) {
  std::string content(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) content[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
  test::write_text(path, content);
}

// A tree with what makes lengths and disk usage differ: a sparse file, a file
// with three names and a real copy of it, many one-byte files, and a folder
// the scanning user (nobody) cannot read.
class DiskUsageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to scan as another user";
    using fs::perms;
    const perms open = perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec;
    fs::permissions(env.root(), open);
    for (const char* folder : {"linked", "linked/more", "copies", "many", "secret"}) fs::create_directories(tree / folder);
    {
      std::ofstream sparse(tree / "sparse.img");
    }
    fs::resize_file(tree / "sparse.img", std::uint64_t{1} << 30);
    write_pattern(tree / "linked/a.bin", 3'000'000);
    fs::create_hard_link(tree / "linked/a.bin", tree / "linked/b.bin");
    fs::create_hard_link(tree / "linked/a.bin", tree / "linked/more/c.bin");
    fs::copy_file(tree / "linked/a.bin", tree / "copies/d.bin");
    for (int i = 0; i < 10'000; ++i) test::write_text(tree / "many" / std::to_string(i), "x");
    test::write_text(tree / "secret/hidden.bin", std::string(50'000, 'h'));
    ::sync();
    fs::permissions(tree / "secret", perms::owner_all);
    // The scan's own data and logs are nobody's to write.
    for (const auto& entry : fs::recursive_directory_iterator(env.root()))
      if (entry.path().string().rfind(tree.string(), 0) != 0) ::lchown(entry.path().c_str(), 65534, 65534);
  }

  test::ScratchEnv env;
  fs::path tree = env.root() / "usage";
};

TEST_F(DiskUsageFixture, ScanAgreesWithDuAndNamesWhatItCannotRead) {
  const Json summary = scan_json(tree, kAsNobody, 1);
  const std::uint64_t on_disk = du(tree, "-B1", kAsNobody);
  const std::uint64_t lengths = du(tree, "-b", kAsNobody);
  ASSERT_GT(on_disk, 40'000'000u);  // 10,000 one-byte files take a block each
  EXPECT_EQ(summary["scanBytes"], on_disk);
  EXPECT_EQ(summary["scanApparentBytes"], lengths);
  EXPECT_GT(lengths, std::uint64_t{1} << 30);  // the sparse file counts in lengths only

  for (const auto& file : summary["topFiles"])
    EXPECT_NE(file["name"], "sparse.img") << "a sparse file takes next to nothing";
  ASSERT_FALSE(summary["topFilesApparent"].empty());
  EXPECT_EQ(summary["topFilesApparent"][0]["name"], "sparse.img");
  // The linked file is one file among the largest, under one of its names.
  int linked = 0;
  for (const auto& file : summary["topFiles"]) {
    const std::string name = file["name"];
    if (name == "a.bin" || name == "b.bin" || name == "c.bin") ++linked;
  }
  EXPECT_EQ(linked, 1);

  EXPECT_EQ(summary["unreadableCount"], 1u);
  EXPECT_EQ(summary["unreadable"], Json::array({(tree / "secret").string()}));
  const ToolRun warned = run_stderr({TALLOWMERE_BINARY, "scan", tree.string()}, kAsNobody);
  EXPECT_EQ(warned.lines, std::vector<std::string>{"tallowmere: cannot read " + (tree / "secret").string()});
  // A root that cannot be read still takes its own blocks, as du says.
  const Json locked = scan_json(tree / "secret", kAsNobody, 1);
  EXPECT_EQ(locked["scanBytes"], du(tree / "secret", "-B1", kAsNobody));
  EXPECT_EQ(locked["scanApparentBytes"], du(tree / "secret", "-b", kAsNobody));
  EXPECT_EQ(locked["fileCount"], 0u);
  ASSERT_EQ(locked["unreadable"].size(), 1u);
  EXPECT_TRUE(locked["unreadable"][0].get<std::string>().starts_with((tree / "secret").string()));
}

// The text and list forms add up as the summary does, in either measure.
TEST_F(DiskUsageFixture, ListAddsUpInEitherMeasure) {
  for (const bool apparent : {false, true}) {
    std::vector<std::string> argv{TALLOWMERE_BINARY, "scan", tree.string(), "--list"};
    if (apparent) argv.push_back("--apparent");
    const ToolRun out = run(argv);
    ASSERT_EQ(out.code, 0);
    ASSERT_FALSE(out.lines.empty());
    // As root everything is readable: the whole tree.
    EXPECT_EQ(out.lines[0], std::to_string(du(tree, apparent ? "-b" : "-B1")) + "\td\t" + tree.string());
    std::uint64_t named_once = 0;
    for (const auto& line : out.lines) {
      const std::string size = line.substr(0, line.find('\t'));
      if (line.ends_with("/sparse.img")) {
        EXPECT_EQ(size, apparent ? "1073741824" : "0");
      }
      if (line.ends_with("a.bin") || line.ends_with("b.bin") || line.ends_with("c.bin")) named_once += size != "0";
    }
    EXPECT_EQ(named_once, 1u) << apparent;
  }
}

TEST_F(DiskUsageFixture, NamesOfOneFileAreNotCopies) {
  const ToolRun out = run({TALLOWMERE_BINARY, "dedupe", tree.string(), "--json"}, kAsNobody);
  EXPECT_EQ(out.code, 1);  // the folder it could not read
  ASSERT_EQ(out.lines.size(), 1u);
  auto parsed = parse_json(out.lines[0]);
  ASSERT_TRUE(parsed) << parsed.error();
  const Json& report = parsed->value;
  ASSERT_EQ(report["groups"].size(), 1u) << out.lines[0];
  const Json& files = report["groups"][0]["files"];
  ASSERT_EQ(files.size(), 2u);
  // The linked file first, kept, with its other two names under it; the copy is what may go.
  EXPECT_EQ(files[0]["links"].size(), 2u);
  EXPECT_EQ(files[1]["path"], (tree / "copies/d.bin").string());
  EXPECT_TRUE(files[1]["links"].empty());
  EXPECT_EQ(report["reclaimableBytes"], allocated(tree / "copies/d.bin"));
  EXPECT_EQ(report["reclaimableApparentBytes"], 3'000'000u);
}

// A real system folder: the same equalities, as root.
TEST(DiskUsage, UsrAgreesWithDu) {
  if (::geteuid() != 0) GTEST_SKIP() << "reads every folder only as root";
  const fs::path usr = "/usr";
  const std::uint64_t before = du(usr, "-B1");
  const Json summary = scan_json(usr, {}, 0);
  const std::uint64_t after = du(usr, "-B1");
  // Nothing should change /usr meanwhile; if it did, du's two answers differ and say so.
  ASSERT_EQ(before, after) << "/usr changed during the test";
  EXPECT_EQ(summary["scanBytes"], before);
  EXPECT_EQ(summary["scanApparentBytes"], du(usr, "-b"));
  EXPECT_EQ(summary["unreadableCount"], 0u);
}

// The volume's figures as df gives them: used is what is not free, whatever root keeps back.
TEST(DiskUsage, VolumeUsedIsDfsUsed) {
  test::ScratchEnv env;
  const Json summary = scan_json(env.root(), {}, 0);
  const ToolRun df = run({"/usr/bin/df", "-B1", "--output=used,avail", env.root().string()});
  ASSERT_EQ(df.lines.size(), 2u);
  std::istringstream figures(df.lines[1]);
  std::uint64_t used = 0, available = 0;
  figures >> used >> available;
  const std::uint64_t scanned_used = summary["usedBytes"];
  const std::uint64_t scanned_free = summary["freeBytes"];
  // Other programs write meanwhile: within 64 MiB.
  constexpr std::uint64_t kDrift = 64ull << 20;
  EXPECT_LE(scanned_used > used ? scanned_used - used : used - scanned_used, kDrift) << scanned_used << " " << used;
  EXPECT_LE(scanned_free > available ? scanned_free - available : available - scanned_free, kDrift);
}

}  // namespace
}  // namespace tallowmere
