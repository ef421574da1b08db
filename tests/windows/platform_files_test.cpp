// The Windows file layer: listing, folders held through handles, files written
// whole, private folders and reading. Runs under Wine (scripts/wine-run) and on Windows.
//
// For the build: these suites include headers of platform/win, so the test
// program links tallowmere_platform_win (as the Linux one links
// tallowmere_platform_linux); the layer links shell32, ole32, advapi32 and
// bcrypt. (The WinTableReader tests map their drive letter themselves under Wine.)
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <map>
#include <iostream>
#include <span>
#include <vector>

#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/input_file.h"
#include "platform/platform.h"
#include "platform/win/file_info.h"
#include "scratch_folder.h"

namespace tallowmere {
namespace {

namespace fs = std::filesystem;

// The defaulted == makes map comparisons check both size and folder flag for every name.
struct Seen {
  std::uint64_t size = 0;
  bool is_dir = false;
  bool operator==(const Seen&) const = default;
};

// The caller's listing object is reused across calls. Each name is copied into a std::string
// before the next listing can reuse the buffer. EXPECT is used because an ASSERT cannot return a
// value.
std::map<std::string, Seen> listed(const std::string& folder, platform::Listing& listing) {
  std::map<std::string, Seen> out;
  EXPECT_TRUE(platform::list_directory(folder, listing)) << folder;
  for (const auto& item : listing.items) out[std::string(listing.name(item))] = {item.size, item.is_dir};
  return out;
}

// Whether the path carries a reparse point is decided from its attributes alone. A failed
// attribute query counts as false.
bool is_reparse_point(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A symbolic link to a file, where this system lets the process make one
// (Windows: developer mode or elevation). Wine 8 answers success and makes
// nothing, so what counts is whether the link is there afterwards.
bool make_file_link(const fs::path& link, const fs::path& target) {
  ::CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  // The return value of CreateSymbolicLinkW is ignored. Only the reparse point actually being
  // there counts.
  return is_reparse_point(link);
}

// A junction to the folder `target`, which Windows lets any user make: an empty
// folder given a mount-point reparse point. Wine cannot make one.
bool make_junction(const fs::path& junction, const fs::path& target) {
  const std::wstring substitute = L"\\??\\" + target.native(), print = target.native();
  // The mount-point layout: tag, data length, reserved, then the two names' offsets and lengths.
  std::vector<std::uint8_t> buffer(8 + 8 + (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t));
  // The buffer is an 8-byte header plus 8 bytes of offsets and lengths, then both names with NULs.
  // For a target "C:\x", the substitute is 8 chars and the print name 4, giving 16 + (9 + 5) × 2 =
  // 44 bytes.
  const auto put16 = [&](std::size_t at, std::size_t value) {
    const auto v = static_cast<std::uint16_t>(value);
    std::memcpy(buffer.data() + at, &v, 2);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  // The data length leaves out the 8-byte header, so it is 44 − 8 = 36 in that example.
  put16(4, buffer.size() - 8);
  put16(8, 0);
  // The substitute name starts at offset 0 of the name area, which begins at byte 16. Its length
  // counts bytes without the NUL.
  put16(10, substitute.size() * sizeof(wchar_t));
  // The print name starts right after the substitute name and its NUL.
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));
  put16(14, print.size() * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  // The reparse point goes on a fresh, empty folder.
  if (!::CreateDirectoryW(junction.c_str(), nullptr)) return false;
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened at all. FILE_FLAG_OPEN_REPARSE_POINT opens
  // the folder itself rather than anything it points to.
  const HANDLE folder = ::CreateFileW(junction.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  DWORD returned = 0;
  const bool set = folder != INVALID_HANDLE_VALUE &&
                   ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                     nullptr, 0, &returned, nullptr);
  if (folder != INVALID_HANDLE_VALUE) ::CloseHandle(folder);
  // If setting the reparse point failed, the bare folder is removed so it cannot show up as an
  // ordinary entry in the listing.
  if (!set) ::RemoveDirectoryW(junction.c_str());
  return set && is_reparse_point(junction);
}

TEST(WinListing, NamesSizesAndFoldersAsTheSystemReportsThem) {
  test::ScratchFolder scratch;
  test::write_bytes(scratch / "文件.txt", "12345");
  test::write_bytes(scratch / "emoji-😀.txt", "123456");
  test::write_bytes(scratch / "big.bin", std::string(70000, 'x'));
  fs::create_directories(scratch / "中文目录\\里面");
  test::write_bytes(scratch / "中文目录" / "a.txt", "abc");
  const bool junction = make_junction(scratch / "junction", scratch / "中文目录");
  const bool file_link = make_file_link(scratch / "file-link", scratch / "big.bin");

  platform::Listing listing;
  // The names cover two-byte and four-byte UTF-8 characters, and 70000 bytes checks sizes above
  // 65535.
  auto items = listed(scratch.text(), listing);
  // A link to a file is a file, with the size the listing gives the link itself.
  if (file_link) {
    ASSERT_TRUE(items.contains("file-link"));
    EXPECT_FALSE(items.at("file-link").is_dir);
    items.erase("file-link");
  }
  // The expected map has no junction entry, and folders list with size 0.
  EXPECT_EQ(items, (std::map<std::string, Seen>{
                       {"文件.txt", {5, false}}, {"emoji-😀.txt", {6, false}}, {"big.bin", {70000, false}},
                       {"中文目录", {0, true}}}));  // a junction is neither listed nor entered
  // Wine makes neither; on Windows the junction case always runs.
  if (!junction) std::cout << "[ note ] no junction could be made here: its case did not run\n";
  if (!file_link) std::cout << "[ note ] no file link could be made here: its case did not run\n";

  // Listing the subfolder with the same object must give only its own entries, with nothing left
  // over from the first listing.
  EXPECT_EQ(listed(utf8_from_path(scratch / "中文目录"), listing),
            (std::map<std::string, Seen>{{"a.txt", {3, false}}, {"里面", {0, true}}}));
}

// The allocation comes with the listing: whole clusters, at least the length of a file kept outside its record.
TEST(WinListing, AllocationSizesComeWithTheListing) {
  test::ScratchFolder scratch;
  test::write_bytes(scratch / "big.bin", std::string(70000, 'x'));
  platform::Listing listing;
  ASSERT_TRUE(platform::list_directory(scratch.text(), listing));
  ASSERT_EQ(listing.items.size(), 1u);
  // The allocation is at least the 70000 bytes written and less than 1 MiB above that.
  EXPECT_GE(listing.items[0].disk, 70000u);
  EXPECT_LT(listing.items[0].disk, 70000u + (1u << 20));
}

TEST(WinListing, FolderIdentityNamesTheFolderWhateverThePathLooksLike) {
  test::ScratchFolder scratch;
  fs::create_directories(scratch / "子");
  platform::Listing plain, slashed, other;
  ASSERT_TRUE(platform::list_directory(scratch.text(), plain));
  // The same folder, written with forward slashes and a trailing slash, must yield the same
  // identity.
  std::string forward = scratch.text() + "/";
  for (char& c : forward)
    if (c == '\\') c = '/';
  ASSERT_TRUE(platform::list_directory(forward, slashed));
  ASSERT_TRUE(platform::list_directory(utf8_from_path(scratch / "子"), other));
  ASSERT_TRUE(plain.folder && slashed.folder && other.folder);
  EXPECT_EQ(*plain.folder, *slashed.folder);
  EXPECT_NE(*plain.folder, *other.folder);

  // A FolderHandle on the folder must agree with the identity the listing gave.
  auto handle = platform::FolderHandle::open(scratch.text());
  ASSERT_TRUE(handle) << handle.error();
  EXPECT_EQ(handle->identity().device, plain.folder->device);
  EXPECT_EQ(handle->identity().inode, plain.folder->inode);
}

TEST(WinListing, NamesThePlainFormWouldChangeAreListedAndEntered) {
  test::ScratchFolder scratch;
  // Only the prefixed form takes a trailing dot or space as part of the name.
  const std::wstring prefixed = L"\\\\?\\" + scratch.path().native();
  ASSERT_TRUE(::CreateDirectoryW((prefixed + L"\\点结尾.").c_str(), nullptr)) << ::GetLastError();
  test::write_bytes(fs::path(prefixed + L"\\点结尾.\\里面.txt"), "12345");
  test::write_bytes(fs::path(prefixed + L"\\空格 "), "abc");

  platform::Listing listing;
  EXPECT_EQ(listed(scratch.text(), listing),
            (std::map<std::string, Seen>{{"点结尾.", {0, true}}, {"空格 ", {3, false}}}));
  // The plain path here ends in the dot, and listing must still enter that exact folder.
  const std::string folder = scratch.text() + "\\点结尾.";
  EXPECT_EQ(listed(folder, listing), (std::map<std::string, Seen>{{"里面.txt", {5, false}}}));
  auto handle = platform::FolderHandle::open(folder);
  ASSERT_TRUE(handle) << handle.error();
  EXPECT_EQ(handle->identity().inode, listing.folder->inode);
  // A path with ".." still means what it says.
  EXPECT_EQ(listed(folder + "\\..", listing).size(), 2u);
}

TEST(WinListing, AFolderThatCannotBeListedIsAFailure) {
  test::ScratchFolder scratch;
  test::write_bytes(scratch / "file", "x");
  platform::Listing listing;
  EXPECT_FALSE(platform::list_directory(utf8_from_path(scratch / "missing"), listing));
  // A file is not a folder, so listing it fails too.
  EXPECT_FALSE(platform::list_directory(utf8_from_path(scratch / "file"), listing));
  // After a failed listing, no items remain.
  EXPECT_TRUE(listing.items.empty());
}

TEST(WinFolderHandle, EntriesAreLookedAtOneNameDeep) {
  test::ScratchFolder scratch;
  test::write_bytes(scratch / "文件.txt", "12345");
  fs::create_directories(scratch / "目录");
  auto folder = platform::FolderHandle::open(scratch.text());
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(folder->identity().type, platform::FileType::directory);

  auto file = folder->entry("文件.txt");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->type, platform::FileType::regular);
  auto sub = folder->entry("目录");
  ASSERT_TRUE(sub) << sub.error();
  EXPECT_EQ(sub->type, platform::FileType::directory);
  EXPECT_NE(file->inode, sub->inode);
  // A missing entry gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(folder->entry("missing").error(), static_cast<int>(ERROR_FILE_NOT_FOUND));
  // Each name must be one plain component. Empty, ".", "..", either separator, or a ':' stream
  // suffix all give ERROR_INVALID_NAME.
  for (const char* bad : {"", ".", "..", "目录\\文件.txt", "目录/x", "文件.txt:stream"})
    EXPECT_EQ(folder->entry(bad).error(), static_cast<int>(ERROR_INVALID_NAME)) << bad;
}

TEST(WinFolderHandle, OpeningRefusesWhatIsNotAPlainFolderPath) {
  test::ScratchFolder scratch;
  test::write_bytes(scratch / "file", "x");
  // A file at or along the path gives ERROR_DIRECTORY. A ".." component, a relative path and a
  // bare drive give ERROR_INVALID_NAME.
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {utf8_from_path(scratch / "file"), static_cast<int>(ERROR_DIRECTORY)},       // a file where a folder should be
      {utf8_from_path(scratch / "file") + "\\x", static_cast<int>(ERROR_DIRECTORY)},
      {scratch.text() + "\\..\\x", static_cast<int>(ERROR_INVALID_NAME)},
      {"relative\\folder", static_cast<int>(ERROR_INVALID_NAME)},
      {"C:", static_cast<int>(ERROR_INVALID_NAME)},
  };
  for (const auto& c : cases) {
    auto opened = platform::FolderHandle::open(c.path);
    ASSERT_FALSE(opened) << c.path;
    EXPECT_EQ(opened.error(), c.error) << c.path;
  }
  // Only failure is checked for a missing folder, not which error it gives.
  EXPECT_FALSE(platform::FolderHandle::open(utf8_from_path(scratch / "missing")));
}

TEST(WinFolderHandle, FactsWeighAFolderWhole) {
  test::ScratchFolder scratch;
  fs::create_directories(scratch / "缓存\\深\\更深");
  test::write_bytes(scratch / "缓存\\深\\更深\\f.bin", "data");
  test::write_bytes(scratch / "单个.txt", "x");
  auto folder = platform::FolderHandle::open(scratch.text());
  ASSERT_TRUE(folder) << folder.error();

  // Seconds since the Unix epoch, the scale the check below expects last_change in.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  for (const char* name : {"缓存", "单个.txt"}) {
    auto facts = folder->facts(name);
    ASSERT_TRUE(facts) << name << ": " << facts.error();
    EXPECT_TRUE(facts->ours) << name;
    EXPECT_TRUE(facts->plain) << name;
    // Both entries were made just now, so their last change must lie within 120 s of now.
    EXPECT_NEAR(static_cast<double>(facts->last_change), static_cast<double>(now), 120.0) << name;
  }
  // The identity among the facts must match the one entry() gives for the same name.
  EXPECT_EQ(folder->facts("缓存")->identity, *folder->entry("缓存"));
  EXPECT_EQ(folder->facts("..").error(), static_cast<int>(ERROR_INVALID_NAME));
}

TEST(WinFolderHandle, RealPathNamesTheFolderWithBackslashes) {
  test::ScratchFolder scratch;
  fs::create_directories(scratch / "真实");
  std::string forward = utf8_from_path(scratch / "真实");
  for (char& c : forward)
    if (c == '\\') c = '/';
  // A path given with forward slashes must come back in the canonical form, which uses
  // backslashes.
  const auto real = platform::real_path(forward);
  ASSERT_TRUE(real);
  EXPECT_EQ(path_from_utf8(*real), fs::canonical(scratch / "真实"));
  EXPECT_FALSE(platform::real_path(utf8_from_path(scratch / "missing")));
}

TEST(WinFiles, ReplaceFileWritesWholeFilesAndLeavesNoTemporary) {
  test::ScratchFolder scratch;
  const fs::path target = scratch / "报告.json";
  // Each text is written with both access modes, so a longer text over a shorter one and a change
  // of access must each leave exactly the new text.
  for (const std::string text : {"first", "second, longer"}) {
    for (auto access : {platform::FileAccess::usual, platform::FileAccess::owner_only}) {
      ASSERT_TRUE(platform::replace_file(target, text, access));
      EXPECT_EQ(test::read_bytes(target), text);
    }
  }
  // Only the target remains in the folder afterwards.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);

  // A missing parent folder is a failure with a message.
  auto missing = platform::replace_file(scratch / "missing" / "x.json", "x", platform::FileAccess::usual);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());
  fs::create_directories(scratch / "a-folder");
  // An existing folder at the target is refused and left as a folder.
  EXPECT_FALSE(platform::replace_file(scratch / "a-folder", "x", platform::FileAccess::usual));
  EXPECT_TRUE(fs::is_directory(scratch / "a-folder"));
}

TEST(WinFiles, PrivateFolderIsMadeOrAcceptedButNeverAFile) {
  test::ScratchFolder scratch;
  const fs::path folder = scratch / "私有";
  ASSERT_TRUE(platform::make_private_folder(folder));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(platform::make_private_folder(folder));  // again: already ours
  test::write_bytes(folder / "inside.txt", "still usable");
  EXPECT_EQ(test::read_bytes(folder / "inside.txt"), "still usable");

  test::write_bytes(scratch / "a-file", "x");
  // An existing file is never turned into, or accepted as, a private folder.
  EXPECT_FALSE(platform::make_private_folder(scratch / "a-file"));
  // No missing parent folders are made.
  EXPECT_FALSE(platform::make_private_folder(scratch / "missing" / "child"));
}

TEST(WinFiles, LockIsHeldUntilReleasedAndLeavesItsFile) {
  test::ScratchFolder scratch;
  const fs::path lock_file = scratch / "锁";
  {
    auto lock = platform::FileLock::acquire(lock_file);
    ASSERT_TRUE(lock) << lock.error();
    // Held: another handle of the file cannot take the byte range.
    const HANDLE other = ::CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED whole{};
    // Locks the whole range, length MAXDWORD:MAXDWORD from offset 0. LOCKFILE_FAIL_IMMEDIATELY
    // makes a held lock fail at once instead of blocking the test.
    EXPECT_FALSE(::LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole));
    ::CloseHandle(other);
  }
  // Releasing the lock when it leaves scope keeps the file, and the lock can then be taken again.
  EXPECT_TRUE(fs::exists(lock_file));
  EXPECT_TRUE(platform::FileLock::acquire(lock_file));
}

TEST(WinFiles, AppendingKeepsWhatWasThere) {
  test::ScratchFolder scratch;
  const fs::path log = scratch / "日志.log";
  for (const char* line : {"one\n", "two\n"}) {
    // The file is reopened for each line, so the second open must add to the end instead of
    // truncating.
    std::FILE* file = platform::open_for_append(log);
    ASSERT_NE(file, nullptr);
    std::fputs(line, file);
    std::fclose(file);
  }
  EXPECT_EQ(test::read_bytes(log), "one\ntwo\n");  // bytes as written, no line-end translation
}

TEST(WinInputFile, ReadsInOrderAndAtPositionsWithoutMovingOn) {
  test::ScratchFolder scratch;
  test::write_bytes(scratch / "数据.bin", "0123456789");
  auto file = platform::InputFile::open(utf8_from_path(scratch / "数据.bin"), true);
  ASSERT_TRUE(file);
  std::byte buffer[4];
  ASSERT_EQ(file->read(buffer), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), 4), "0123");
  // Only 2 bytes remain from offset 8 of the 10-byte file.
  ASSERT_EQ(file->read_at(8, buffer), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), 2), "89");
  EXPECT_EQ(file->read_at(20, buffer), 0u);  // past the end
  ASSERT_EQ(file->read(buffer), 4u);         // on from where reading stopped
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), 4), "4567");

  EXPECT_FALSE(platform::InputFile::open(utf8_from_path(scratch / "missing")));
  // Opening a folder as an input file fails.
  EXPECT_FALSE(platform::InputFile::open(scratch.text()));  // a folder is not read
}

}  // namespace
}  // namespace tallowmere
