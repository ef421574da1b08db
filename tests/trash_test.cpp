// Emptying the trash for good: only what lies in it goes, never what a link or
// a mount inside it reaches, and one entry that cannot go stops nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/remove_tree.h"
#include "platform/platform.h"
#include "platform/trash.h"
#include "test_mount.h"
#include "test_support.h"

namespace tallowmere {
namespace {

namespace fs = std::filesystem;

void write_bytes(const fs::path& path, std::size_t size) { test::write_text(path, std::string(size, 't')); }

// A file that even root cannot delete while the flag is set.
class ImmutableFile {
 public:
  explicit ImmutableFile(const fs::path& path) : path_(path) { ok_ = set(true); }
  ~ImmutableFile() {
    if (ok_) set(false);
  }
  bool ok() const { return ok_; }

 private:
  bool set(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
  fs::path path_;
  bool ok_ = false;
};

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

class TrashEmptying : public ::testing::Test {
 protected:
  TrashEmptying() {
    write_bytes(outside / "keep.txt", 3);
    write_bytes(outside / "deep/more.txt", 4);
    fs::create_directories(files);
    fs::create_directories(info);
  }
  void record(const std::string& name) { write_bytes(info / (name + ".trashinfo"), 1); }
  void expect_outside_untouched() {
    EXPECT_EQ(test::read_text(outside / "keep.txt"), "ttt");
    EXPECT_EQ(test::read_text(outside / "deep/more.txt"), "tttt");
  }

  test::ScratchEnv env;
  fs::path files = *platform::trash_files_dir();
  fs::path info = files.parent_path() / "info";
  fs::path outside = env.root() / "outside";
};

TEST_F(TrashEmptying, LinksAreDeletedThemselvesNeverFollowed) {
  fs::create_directory_symlink(outside, files / "link-to-folder");
  fs::create_symlink(outside / "keep.txt", files / "link-to-file");
  write_bytes(files / "folder/inner/x", 5);
  fs::create_directory_symlink(outside, files / "folder/inner/nested-link");
  fs::create_directory_symlink(outside / "deep", files / "folder/deep-link");
  for (const char* name : {"link-to-folder", "link-to-file", "folder", "orphan"}) record(name);

  auto emptied = platform::empty_trashes({});

  ASSERT_TRUE(emptied) << emptied.error().text;
  EXPECT_TRUE(fs::is_empty(files));
  EXPECT_TRUE(fs::is_empty(info));
  expect_outside_untouched();
}

TEST_F(TrashEmptying, MountsInsideAreLeftAndListedWhileTheRestGoes) {
  // A bind mount of a folder on the same device shows only as a mount root; a
  // fresh tmpfs is another device as well.
  write_bytes(env.root() / "bound-more/y", 6);
  test::TestMount bound(outside, files / "bound", nullptr, MS_BIND);
  test::TestMount nested(env.root() / "bound-more", files / "holder/sub/bound", nullptr, MS_BIND);
  test::TestMount other("tmpfs", files / "other-device", "tmpfs", 0);
  if (!bound.ok() || !nested.ok() || !other.ok()) GTEST_SKIP() << "mounting needs privileges this run does not have";
  write_bytes(files / "other-device/z", 7);
  write_bytes(files / "plain.txt", 2);
  write_bytes(files / "holder/loose.txt", 2);
  for (const char* name : {"bound", "holder", "other-device", "plain.txt"}) record(name);

  auto emptied = platform::empty_trashes({});

  ASSERT_FALSE(emptied);
  std::vector<std::string> left = emptied.error().left;
  std::sort(left.begin(), left.end());
  const std::string why = std::string(": ") + platform::kOtherFileSystem;
  EXPECT_EQ(left, (std::vector<std::string>{(files / "bound").string() + why,
                                            (files / "holder/sub/bound").string() + why,
                                            (files / "other-device").string() + why}));
  expect_outside_untouched();
  EXPECT_EQ(test::read_text(env.root() / "bound-more/y"), "tttttt");
  EXPECT_EQ(test::read_text(files / "other-device/z"), "ttttttt");
  // What could go went; what stayed keeps its record, so it can still be restored.
  EXPECT_EQ(names_in(files), (std::vector<std::string>{"bound", "holder", "other-device"}));
  EXPECT_EQ(names_in(files / "holder"), std::vector<std::string>{"sub"});
  EXPECT_EQ(names_in(info), (std::vector<std::string>{"bound.trashinfo", "holder.trashinfo", "other-device.trashinfo"}));
}

TEST_F(TrashEmptying, AnEntryThatCannotGoStopsNothingElse) {
  write_bytes(files / "a.txt", 1);
  write_bytes(files / "b/locked", 1);
  write_bytes(files / "b/free.txt", 1);
  write_bytes(files / "c/d/e.txt", 1);
  for (const char* name : {"a.txt", "b", "c"}) record(name);
  ImmutableFile locked(files / "b/locked");
  if (!locked.ok()) GTEST_SKIP() << "this file system cannot mark a file immutable";

  auto emptied = platform::empty_trashes({});

  ASSERT_FALSE(emptied);
  EXPECT_EQ(emptied.error().left,
            std::vector<std::string>{(files / "b/locked").string() + ": " + platform::system_error_text(EPERM)});
  EXPECT_EQ(emptied.error().text, emptied.error().left.front());
  EXPECT_EQ(names_in(files), std::vector<std::string>{"b"});
  EXPECT_EQ(names_in(files / "b"), std::vector<std::string>{"locked"});
  EXPECT_EQ(names_in(info), std::vector<std::string>{"b.trashinfo"});
}

TEST_F(TrashEmptying, ADeepTreeGoesWithFewHandlesOpen) {
  // Far deeper than the handles held at once, so ancestors are closed and reopened.
  fs::path deep = files / "deep";
  for (int level = 0; level < 300; ++level) deep /= "d";
  fs::create_directories(deep);
  write_bytes(deep / "bottom.txt", 1);
  record("deep");
  const std::size_t before = open_descriptors();

  auto emptied = platform::empty_trashes({});

  ASSERT_TRUE(emptied) << emptied.error().text;
  EXPECT_TRUE(fs::is_empty(files));
  EXPECT_TRUE(fs::is_empty(info));
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(TrashEmptying, TreesDeeperThanTheBoundAreLeftAndListed) {
  fs::path deep = files / "tree";
  for (int level = 1; level <= 6; ++level) {
    deep /= "l" + std::to_string(level);
    write_bytes(deep / "f", 1);
  }
  const int files_fd = ::open(files.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(files_fd, 0);
  struct stat trash_info{};
  ASSERT_EQ(::fstat(files_fd, &trash_info), 0);
  std::vector<std::string> left;

  // tree is level 0: l1 … l3 are entered, l4 is not.
  const bool gone = platform::remove_tree(files_fd, "tree", trash_info.st_dev, files.string(), left, {4, 2});

  EXPECT_FALSE(gone);
  const fs::path l4 = files / "tree/l1/l2/l3/l4";
  EXPECT_EQ(left, std::vector<std::string>{l4.string() + ": 嵌套过深, 未进入"});
  EXPECT_FALSE(fs::exists(files / "tree/l1/f"));
  EXPECT_FALSE(fs::exists(files / "tree/l1/l2/l3/f"));
  EXPECT_TRUE(fs::exists(l4 / "f"));
  left.clear();
  EXPECT_TRUE(platform::remove_tree(files_fd, "tree", trash_info.st_dev, files.string(), left));
  EXPECT_TRUE(left.empty());
  EXPECT_TRUE(fs::is_empty(files));
  ::close(files_fd);
}

TEST_F(TrashEmptying, NoTrashOrAnEmptyOneIsNoFailure) {
  EXPECT_TRUE(platform::empty_trashes({}));
  fs::remove_all(files.parent_path());
  EXPECT_TRUE(platform::empty_trashes({}));
  EXPECT_FALSE(fs::exists(files.parent_path()));
}

TEST_F(TrashEmptying, ATrashFolderThatIsALinkIsNotFollowed) {
  fs::remove_all(files.parent_path());
  fs::create_directories(outside / "files");
  fs::create_directory_symlink(outside, files.parent_path());
  write_bytes(outside / "files/kept.txt", 2);

  auto emptied = platform::empty_trashes({});

  ASSERT_FALSE(emptied);
  EXPECT_TRUE(fs::exists(outside / "files/kept.txt"));
  expect_outside_untouched();
}

// Volumes here are plain folders: finding and emptying their trashes goes by
// the mount point's path alone.
TEST_F(TrashEmptying, EachVolumesOwnTrashIsFoundOnceAndEmptied) {
  const std::string uid = std::to_string(::geteuid());
  const fs::path a = env.root() / "vol-a", b = env.root() / "vol-b", c = env.root() / "vol-c", d = env.root() / "vol-d";
  write_bytes(a / (".Trash-" + uid) / "files/one", 1);
  write_bytes(a / (".Trash-" + uid) / "info/one.trashinfo", 1);
  write_bytes(a / ".Trash" / uid / "files/two", 2);
  fs::permissions(a / ".Trash", fs::perms::all | fs::perms::sticky_bit);
  // Not the user's trash: a shared .Trash without the sticky bit, a link, another user's folder.
  write_bytes(b / ".Trash" / uid / "files/kept", 3);
  fs::permissions(b / ".Trash", fs::perms::all);
  fs::create_directory_symlink(outside, b / (".Trash-" + uid));
  write_bytes(outside / "files/kept", 4);
  write_bytes(c / (".Trash-" + uid) / "files/kept", 5);
  ASSERT_EQ(::chown((c / (".Trash-" + uid)).c_str(), 65534, 65534), 0);
  // A network volume is left alone; the same volume seen twice counts once.
  write_bytes(d / (".Trash-" + uid) / "files/kept", 6);
  fs::create_directory_symlink(a, env.root() / "vol-a-again");
  auto volume = [](const fs::path& at, std::uint32_t type = platform::kDriveFixed) {
    return platform::MountedVolume{at.string(), "ext4", "/dev/x", type, "", false};
  };
  const std::vector<platform::MountedVolume> volumes = {volume(a), volume(b), volume(c), volume(d, platform::kDriveNetwork),
                                                        volume(env.root() / "vol-a-again")};
  write_bytes(files / "home.txt", 7);

  EXPECT_EQ(platform::trash_files_dirs(volumes),
            (std::vector<fs::path>{files, a / ".Trash" / uid / "files", a / (".Trash-" + uid) / "files"}));

  auto emptied = platform::empty_trashes(volumes);

  ASSERT_TRUE(emptied) << emptied.error().text;
  EXPECT_TRUE(fs::is_empty(files));
  EXPECT_TRUE(fs::is_empty(a / (".Trash-" + uid) / "files"));
  EXPECT_TRUE(fs::is_empty(a / (".Trash-" + uid) / "info"));
  EXPECT_TRUE(fs::is_empty(a / ".Trash" / uid / "files"));
  for (const fs::path& kept : {b / ".Trash" / uid / "files/kept", outside / "files/kept", c / (".Trash-" + uid) / "files/kept",
                               d / (".Trash-" + uid) / "files/kept"})
    EXPECT_TRUE(fs::exists(kept)) << kept;
  expect_outside_untouched();
}

}  // namespace
}  // namespace tallowmere
