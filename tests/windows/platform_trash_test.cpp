// The recycle bin on Windows: a checked move of what a scan saw, refusals when
// it changed, emptying, and the bins that are measured.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>

#include "platform/folder_handle.h"
#include "platform/trash.h"
#include "platform/win/file_info.h"
#include "scratch_folder.h"

namespace tallowmere {
namespace {

namespace fs = std::filesystem;

// Wine keeps its recycle bin in the freedesktop trash of the Linux user; nullopt on Windows.
std::optional<fs::path> wine_trash_files() {
  if (!test::under_wine()) return std::nullopt;
  const auto data = platform::env("XDG_DATA_HOME");
  if (!data) return std::nullopt;
  return test::checkout_file(*data + "/Trash/files");
}

// What a scan would have recorded for `name` in `folder`.
platform::SeenEntry seen(const std::string& folder, const std::string& name) {
  auto handle = platform::FolderHandle::open(folder);
  EXPECT_TRUE(handle) << folder;
  auto entry = handle->entry(name);
  EXPECT_TRUE(entry) << name;
  return {folder, name, handle->identity(), *entry};
}

TEST(WinRecycleBin, MovesAChineseNamedFileThatIsStillTheOneSeen) {
  test::ScratchFolder scratch;
  const std::string name = "回收 测试-" + platform::random_hex(4) + ".txt";
  test::write_bytes(scratch / name, "restorable");
  ASSERT_TRUE(platform::can_trash_from(scratch.text()));

  auto moved = platform::move_to_trash_if_unchanged(seen(scratch.text(), name));
  ASSERT_TRUE(moved) << moved.error().failure.text;
  EXPECT_FALSE(fs::exists(scratch / name));
  // Moved, not deleted: under Wine it can be found in the trash.
  if (const auto trash = wine_trash_files()) {
    EXPECT_EQ(test::read_bytes(*trash / path_from_utf8(name)), "restorable");
    // Emptying all bins takes it for good.
    ASSERT_TRUE(platform::empty_trashes({}));
    EXPECT_FALSE(fs::exists(*trash / path_from_utf8(name)));
  }
}

TEST(WinRecycleBin, NothingMovesWhenTheEntryOrItsFolderChanged) {
  test::ScratchFolder scratch;
  const fs::path folder = scratch / "目录";
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      // The old file is kept aside, so that its number cannot be given to the new one.
      {"the file replaced by another of its name",
       [&] {
         fs::rename(folder / "a.txt", scratch / "a.old");
         test::write_bytes(folder / "a.txt", "other");
       }},
      {"the folder swapped for another of its name",
       [&] {
         fs::rename(folder, scratch / "旧目录");
         fs::create_directories(folder);
         test::write_bytes(folder / "a.txt", "other");
       }},
      {"a file where the folder was",
       [&] {
         fs::rename(folder, scratch / "又一个旧目录");
         test::write_bytes(folder, "a file now");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(folder);
    test::write_bytes(folder / "a.txt", "seen");
    const platform::SeenEntry before = seen(utf8_from_path(folder), "a.txt");
    c.change();
    auto moved = platform::move_to_trash_if_unchanged(before);
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().changed);
    EXPECT_TRUE(fs::exists(folder));
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::remove(folder, ec);
  }

  // The entry as it is now no longer passes the caller's last check.
  test::write_bytes(scratch / "留下.txt", "x");
  auto refused = platform::move_to_trash_if_unchanged(seen(scratch.text(), "留下.txt"),
                                                      [](const platform::EntryFacts&) { return false; });
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().changed);
  EXPECT_TRUE(fs::exists(scratch / "留下.txt"));
}

TEST(WinRecycleBin, MeasuredBinsAreTheUsersOwnOnLocalDrivesFromC) {
  const std::wstring sid = platform::current_user_sid();
  ASSERT_FALSE(sid.empty());
  const fs::path bin = fs::path(L"C:\\$Recycle.Bin") / sid;
  const bool existed = fs::exists(bin);
  fs::create_directories(bin);
  test::write_bytes(bin / L"$Rtest.txt", "1");

  using platform::MountedVolume;
  const std::vector<MountedVolume> volumes{
      {"A:", "", "A:\\", platform::kDriveRemovable, "", false},
      {"C:", "NTFS", "C:\\", platform::kDriveFixed, "", true},
      {"N:", "", "N:\\", platform::kDriveNetwork, "", false},
  };
  EXPECT_EQ(platform::trash_files_dirs(volumes), std::vector<fs::path>{bin});
  EXPECT_EQ(platform::trash_files_dir(), bin);

  fs::remove(bin / L"$Rtest.txt");
  if (!existed) fs::remove_all(L"C:\\$Recycle.Bin");
}

TEST(WinRecycleBin, OnlyFoldersOfFixedDrivesCanGiveToTheBin) {
  test::ScratchFolder scratch;
  EXPECT_TRUE(platform::can_trash_from(scratch.text()));
  EXPECT_FALSE(platform::can_trash_from(utf8_from_path(scratch / "missing")));
  EXPECT_FALSE(platform::can_trash_from("\\\\server\\share\\folder"));
}

}  // namespace
}  // namespace tallowmere
