// Whole-file writes: replaced in one step, with the mode of their kind, and
// nothing left behind when they fail.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "test_support.h"
#include "util/file_io.h"

namespace tallowmere {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

// Listing the folder afterwards shows whether a temporary file was left behind.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// symlink_status reads the mode of a link itself rather than that of its target.
fs::perms mode_of(const fs::path& path) { return fs::symlink_status(path).permissions(); }

TEST(FileWrites, EachKindReplacesTheWholeFileWithItsMode) {
  test::ScratchDir dir;
  using Write = decltype(&write_file);
  const std::tuple<const char*, Write, fs::perms> kinds[] = {
      {"record.json", write_private_file, fs::perms::owner_read | fs::perms::owner_write},
      {"report.json", write_file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read},
  };
  // Fixing the umask at 022 makes the expected modes below independent of the environment running
  // the test.
  const mode_t saved_umask = ::umask(022);
  for (const auto& [name, write, mode] : kinds) {
    const auto path = dir.path() / name;
    write_text(path, "an older and longer text");
    // Setting the old file to 0777 shows that the new mode comes from the writer, not from the
    // file being replaced.
    fs::permissions(path, fs::perms::all);  // the new file does not inherit this
    ASSERT_TRUE(write(path, "new"));
    EXPECT_EQ(read_text(path), "new") << name;
    EXPECT_EQ(mode_of(path), mode) << name;
  }
  ::umask(saved_umask);
  // Only the two targets remain, so no temporary outlives a successful write.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"record.json", "report.json"}));
}

TEST(FileWrites, ALinkIsReplacedNeverFollowed) {
  test::ScratchDir dir;
  write_text(dir.path() / "elsewhere", "kept");
  fs::create_symlink(dir.path() / "elsewhere", dir.path() / "saved.json");
  ASSERT_TRUE(write_file(dir.path() / "saved.json", "new"));
  // The target of the link keeps its text, so the write went to a new file in the link's place.
  EXPECT_EQ(read_text(dir.path() / "elsewhere"), "kept");
  EXPECT_FALSE(fs::is_symlink(dir.path() / "saved.json"));
  EXPECT_EQ(read_text(dir.path() / "saved.json"), "new");
}

TEST(FileWrites, ANameNearTheLengthLimitStillGetsATemporaryBesideIt) {
  test::ScratchDir dir;
  // 252 bytes; the temporary name cuts it before a three-byte character.
  const std::string name = std::string(236, 'a') + "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad.txt";
  // The name is 236 + 12 + 4 = 252 bytes, so a longer temporary name beside it would pass the
  // usual 255-byte limit.
  ASSERT_TRUE(write_file(dir.path() / name, "x"));
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{name});
}

// A write cut short by the file-size limit, as a full disk would: it runs in a
// child so the limit stays there. Exit 0: failed with the system's text.
int write_under_a_size_limit(const fs::path& path) {
  const pid_t child = fork();
  if (child == 0) {
    // A 16-byte limit makes the 4096-byte write fail partway.
    const rlimit limit{16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Ignoring SIGXFSZ makes the oversized write return an error instead of killing the child.
    signal(SIGXFSZ, SIG_IGN);
    auto written = write_private_file(path, std::string(4096, 'x'));
    // Exit 1 means the write wrongly succeeded, and exit 2 means it failed with some other text.
    _exit(written ? 1 : written.error() == "File too large" ? 0 : 2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal reports -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileWrites, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  test::ScratchDir dir;
  const auto old_file = dir.path() / "config.json";
  write_text(old_file, "{}");
  fs::create_directory(dir.path() / "folder");
  write_text(dir.path() / "plain", "");

  // Each target fails for a different reason, and the error carries the system's text for it.
  const std::pair<fs::path, const char*> failures[] = {
      {dir.path() / "folder", "Is a directory"},
      {dir.path() / "missing" / "a.json", "No such file or directory"},
      {dir.path() / "plain" / "a.json", "Not a directory"},
  };
  for (const auto& [path, text] : failures) {
    auto written = write_private_file(path, "{}");
    ASSERT_FALSE(written) << path;
    EXPECT_EQ(written.error(), text) << path;
  }
  EXPECT_EQ(write_under_a_size_limit(old_file), 0);
  // The failed write in the child left the old content in place.
  EXPECT_EQ(read_text(old_file), "{}");
  EXPECT_TRUE(fs::is_empty(dir.path() / "folder"));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"config.json", "folder", "plain"}));
}

}  // namespace
}  // namespace tallowmere
