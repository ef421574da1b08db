// The walk on what only Linux file systems have: symbolic links, names that
// are not UTF-8, mounts, io_uring, and a root cut by U+0000.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <thread>

#include "platform/linux/stat_path.h"
#include "walk_support.h"

namespace tallowmere {
namespace {

using namespace walk_support;

std::uint64_t allocated(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_blocks) * 512 : 0;
}
std::uint64_t length_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// Both names keep the file's sizes; the one met second is marked as a link to the first.
TEST(WalkDisk, HardLinkInTwoFoldersIsOneFileWithALaterName) {
  test::ScratchDir dir;
  make_file(dir.path() / "one" / "data", 777);
  fs::create_directories(dir.path() / "two");
  fs::create_hard_link(dir.path() / "one" / "data", dir.path() / "two" / "same");
  make_file(dir.path() / "two" / "alone", 5);
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    WalkOptions options;
    options.threads = threads;
    const auto entries = walk(root_of(dir), options).entries;
    const auto seen = by_path(entries);
    EXPECT_EQ(seen.at("one/data"), (Seen{false, 777}));
    EXPECT_EQ(seen.at("two/same"), (Seen{false, 777}));
    const auto at = index_by_path(entries);
    const std::size_t data = at.at("one/data");
    const std::size_t same = at.at("two/same");
    EXPECT_NE(entries[data].is_link(), entries[same].is_link());
    EXPECT_FALSE(entries[at.at("two/alone")].is_link());
    ASSERT_EQ(entries.links.size(), 1u);
    const bool data_first = entries[same].is_link();
    EXPECT_EQ(entries.links[0].id, entries[data_first ? same : data].id);
    EXPECT_EQ(entries.links[0].first, entries[data_first ? data : same].id);
  }
}

// Allocation is the system's st_blocks × 512, folders and the root included;
// a sparse file takes none of its length.
TEST(WalkDisk, EachEntryCarriesWhatItTakesOnTheDisk) {
  test::ScratchDir dir;
  make_file(dir.path() / "sub" / "data", 100'000);
  {
    std::ofstream sparse(dir.path() / "sparse");
  }
  fs::resize_file(dir.path() / "sparse", 64ull << 20);
  const auto entries = walk(root_of(dir)).entries;
  const auto at = index_by_path(entries);
  for (const char* path : {"", "sub", "sub/data", "sparse"}) {
    const fs::path full = *path ? dir.path() / path : dir.path();
    EXPECT_EQ(entries.disk(at.at(path)), allocated(full)) << path;
    EXPECT_EQ(entries[at.at(path)].size, length_of(full)) << path;
  }
  EXPECT_LT(entries.disk(at.at("sparse")), entries[at.at("sparse")].size);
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
      text += std::string(listing.name(item)) + " " + (item.is_dir ? "dir " + std::to_string(item.disk) + "\n"
                                                                   : std::to_string(item.size) + " " + std::to_string(item.disk) + "\n");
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
  EXPECT_NE(with_ring.find("odd\xEF\xBF\xBD 9 " + std::to_string(allocated(dir.path() / "odd\x80")) + "\n"),
            std::string::npos);
  EXPECT_NE(with_ring.find("folder dir " + std::to_string(allocated(dir.path() / "folder")) + "\n"), std::string::npos);
  EXPECT_NE(with_ring.find("link 5 " + std::to_string(allocated(dir.path() / "link")) + "\n"), std::string::npos);
  EXPECT_NE(with_ring.find("file149 149 " + std::to_string(allocated(dir.path() / "file149")) + "\n"),
            std::string::npos);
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

}  // namespace
}  // namespace tallowmere
