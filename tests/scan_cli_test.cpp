// `tallowmere scan` as a user runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "test_support.h"
#include "util/json.h"

namespace tallowmere {
namespace {

// Runs the built binary with the given arguments and gathers stdout lines until read_line gives no
// more; each read may wait up to five minutes. It then checks the exit code, but a wrong code is
// only reported, so callers still get the lines.
std::vector<std::string> output_lines(const std::vector<std::string>& args, int expected_code = 0) {
  std::vector<std::string> argv{TALLOWMERE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  test::ChildProcess child(argv);
  std::vector<std::string> lines;
  while (auto line = child.read_line(std::chrono::minutes(5))) lines.push_back(*line);
  EXPECT_EQ(child.wait(), expected_code);
  return lines;
}

// A folder's own length, which std::filesystem does not give.
std::uint64_t own_length(const std::filesystem::path& path) {
  struct stat info {};
  // lstat measures a link itself rather than its target, and a failed call counts as zero length.
  return ::lstat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

TEST(ScanCommand, JsonAndListMatchTheFileSystem) {
  test::ScratchEnv env;
  const auto root = env.root() / "tree";
  const auto counts = test::make_tree(root, 12, 9);
  // At 9000 bytes this file is expected to be the largest, so the JSON check below finds it first
  // among the top files.
  test::write_text(root / "bad\xff name.bin", std::string(9000, 'x'));  // not UTF-8

  auto json_lines = output_lines({"scan", root.string(), "--json"});
  ASSERT_EQ(json_lines.size(), 1u);
  auto summary = parse_json(json_lines[0]);
  ASSERT_TRUE(summary) << summary.error();
  // The extra file adds one to make_tree's count, and dirCount also counts the root folder.
  EXPECT_EQ(summary->value["fileCount"], counts.files + 1);
  EXPECT_EQ(summary->value["dirCount"], counts.folders + 1);
  EXPECT_EQ(summary->value["drive"], root.string());
  // The name comes back with its invalid byte replaced and the rest unchanged.
  EXPECT_EQ(summary->value["topFiles"][0]["name"], "bad\xef\xbf\xbd name.bin");

  // Each list line is size, tab, a one-letter kind, tab, path, so the path starts three characters
  // after the first tab. There is one line per file and one per folder, the root included.
  auto list = output_lines({"scan", root.string(), "--list", "--apparent"});
  EXPECT_EQ(list.size(), counts.files + 1 + counts.folders + 1);
  std::uint64_t folder_lines = 0;
  for (const auto& line : list) {
    const auto first_tab = line.find('\t');
    const std::string kind = line.substr(first_tab + 1, 1);
    const std::string path = line.substr(first_tab + 3);
    if (kind == "d") {
      ++folder_lines;
      EXPECT_TRUE(std::filesystem::is_directory(path)) << path;
    } else if (path.find("bad") == std::string::npos) {
      EXPECT_EQ(std::to_string(std::filesystem::file_size(path)), line.substr(0, first_tab)) << path;
    }
  }
  EXPECT_EQ(folder_lines, counts.folders + 1);
  // Lengths as du -b adds them: the folders' own too.
  std::uint64_t folder_lengths = own_length(root);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_directory()) folder_lengths += own_length(entry.path());
  // The root's line comes first. Its size adds every file's length (make_tree's bytes plus the
  // 9000-byte file) to the own length of every folder, the root included.
  EXPECT_EQ(list[0], std::to_string(counts.bytes + 9000 + folder_lengths) + "\td\t" + root.string());

  auto text = output_lines({"scan", root.string(), "--top", "3"});
  ASSERT_FALSE(text.empty());
  // The text report's first line names the scanned root.
  EXPECT_TRUE(text[0].starts_with(root.string())) << text[0];
}

TEST(ScanCommand, FailuresAndUsage) {
  test::ScratchEnv env;
  // A missing root exits with 1.
  output_lines({"scan", (env.root() / "missing").string()}, 1);
  // Usage errors exit with 2: no path, --json together with --list, or --top without a number.
  output_lines({"scan"}, 2);
  output_lines({"scan", "/", "--json", "--list"}, 2);
  output_lines({"scan", "/", "--top"}, 2);
  // None of these failed runs may create the history file.
  EXPECT_FALSE(std::filesystem::exists(env.data_dir() / "history.json"));
}

// A folder scanned from a script is not one of the page's drives unless asked.
TEST(ScanCommand, HistoryIsLeftAloneUnlessAskedToRecord) {
  for (const char* command : {"scan", "dedupe"}) {
    test::ScratchEnv env;
    const auto root = env.root() / "tree";
    test::make_tree(root, 1, 2);
    const auto history = env.data_dir() / "history.json";
    const std::string earlier = R"({"records": [{"date": "2025-03-07", "drives": []}]})";
    test::write_text(history, earlier);

    output_lines({command, root.string(), "--json"});
    EXPECT_EQ(test::read_text(history), earlier) << command;
    // The history file must still be the only entry in the data folder, so the scan wrote nothing
    // beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(env.data_dir()), {}), 1) << command;

    // With --record, history gains a drive whose letter is the scanned root, JSON-encoded as the
    // file stores it.
    output_lines({command, root.string(), "--json", "--record"});
    const std::string recorded = test::read_text(history);
    EXPECT_NE(recorded.find("\"letter\": " + dump_compact(Json(root.string()))), std::string::npos)
        << command << ": " << recorded;
  }
}

TEST(ScanCommand, WholeSystemStaysOutOfOtherMounts) {
  test::ScratchEnv env;
  bool saw_etc = false;
  // On Linux /proc and /sys are separate mounts, and a scan of "/" must not list anything below
  // them.
  for (const auto& line : output_lines({"scan", "/", "--list"})) {
    const std::string path = line.substr(line.find('\t') + 3);
    ASSERT_FALSE(path.starts_with("/proc/") || path.starts_with("/sys/")) << path;
    saw_etc |= path == "/etc";
  }
  // Seeing /etc shows that the walk really covered the root file system.
  EXPECT_TRUE(saw_etc);
}

}  // namespace
}  // namespace tallowmere
