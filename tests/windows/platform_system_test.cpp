// The Windows system layer: drives and their space, environment and folders,
// error texts, random bytes, local time and the auto-start Run key.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>

#include "platform/local_time.h"
#include "platform/platform.h"
#include "platform/win/wide.h"
#include "scratch_folder.h"

namespace tallowmere {
namespace {

namespace fs = std::filesystem;

TEST(WinText, NamesCrossBetweenUtf8AndUtf16) {
  const struct {
    std::wstring wide;
    std::string utf8;
  } both_ways[] = {
      {L"", ""},
      {L"plain", "plain"},
      {L"中文目录", "中文目录"},
      {L"emoji-\U0001F600", "emoji-\xF0\x9F\x98\x80"},  // a surrogate pair is one character
  };
  for (const auto& c : both_ways) {
    EXPECT_EQ(platform::from_wide(c.wide), c.utf8);
    EXPECT_EQ(platform::to_wide(c.utf8), c.wide);
    EXPECT_TRUE(platform::is_valid_utf16(c.wide));
  }
  // What is not Unicode on either side becomes U+FFFD, never a cut or another name.
  EXPECT_EQ(platform::from_wide(std::wstring(L"a\xD800" L"b")), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(platform::from_wide(std::wstring(L"a\xDC00")), "a\xEF\xBF\xBD");
  EXPECT_FALSE(platform::is_valid_utf16(std::wstring(L"a\xD800" L"b")));
  EXPECT_FALSE(platform::is_valid_utf16(std::wstring(L"\xDC00\xD800")));
  EXPECT_EQ(platform::to_wide("a\xFF" "b"), std::wstring(L"a\xFFFD" L"b"));
}

TEST(WinText, SystemPathsTakeBackslashesAndTheExactFormWhenItMeansTheSame) {
  const std::string long_name(300, 'a');
  const struct {
    std::string path;
    std::wstring expected;
  } cases[] = {
      // A drive path of plain names is taken as it is: trailing dots and spaces stay.
      {"C:/Users/a.txt", L"\\\\?\\C:\\Users\\a.txt"},
      {"C:\\", L"\\\\?\\C:\\"},
      {"D:\\点结尾.\\空格 ", L"\\\\?\\D:\\点结尾.\\空格 "},
      // "." and ".." parts and doubled separators are left to the plain form to resolve.
      {"C:\\a\\..\\b", L"C:\\a\\..\\b"},
      {"C:\\a\\.\\b", L"C:\\a\\.\\b"},
      {"C:\\a\\\\b", L"C:\\a\\\\b"},
      // ... unless too long for it.
      {"C:\\x\\..\\" + long_name, L"\\\\?\\C:\\x\\..\\" + platform::to_wide(long_name)},
      // Not a drive path: as it is, whatever its length.
      {"relative/x", L"relative\\x"},
      {long_name, platform::to_wide(long_name)},
      {"\\\\server\\share\\a", L"\\\\server\\share\\a"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::system_path(c.path), c.expected) << c.path;
}

TEST(WinDrives, LogicalDrivesInLetterOrderWithTheirTypes) {
  const auto volumes = platform::mounted_volumes();
  ASSERT_FALSE(volumes.empty());
  const auto c = std::find_if(volumes.begin(), volumes.end(), [](const auto& v) { return v.mount_point == "C:"; });
  ASSERT_NE(c, volumes.end());
  EXPECT_EQ(c->drive_type, platform::kDriveFixed);
  EXPECT_EQ(c->source, "C:\\");
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    const auto& v = volumes[i];
    ASSERT_EQ(v.mount_point.size(), 2u) << v.mount_point;
    EXPECT_TRUE(v.mount_point[0] >= 'A' && v.mount_point[0] <= 'Z' && v.mount_point[1] == ':') << v.mount_point;
    if (i > 0) {
      EXPECT_LT(volumes[i - 1].mount_point, v.mount_point);
    }
    EXPECT_GE(v.drive_type, platform::kDriveRemovable);
    EXPECT_LE(v.drive_type, platform::kDriveRam);
    // NTFS whatever the case the system writes it in, and only on fixed drives.
    if (v.is_ntfs) {
      EXPECT_EQ(v.drive_type, platform::kDriveFixed);
    }
    std::string fs_type = v.fs_type;
    for (char& ch : fs_type) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (v.drive_type == platform::kDriveFixed) {
      EXPECT_EQ(v.is_ntfs, fs_type == "ntfs") << v.mount_point;
    }
  }
}

TEST(WinDrives, SpaceOfTheSystemDriveAsLetterOrRoot) {
  const auto letter = platform::volume_space("C:");
  const auto root = platform::volume_space("C:\\");
  ASSERT_TRUE(letter && root);
  EXPECT_GT(letter->total_bytes, 0u);
  EXPECT_LE(letter->free_bytes, letter->total_bytes);
  EXPECT_EQ(letter->total_bytes, root->total_bytes);
  test::ScratchFolder scratch;  // a folder answers for its volume
  EXPECT_TRUE(platform::volume_space(scratch.text()));

  // A letter no drive has.
  const DWORD drives = ::GetLogicalDrives();
  for (char letter_char = 'Z'; letter_char >= 'D'; --letter_char) {
    if (drives & (1u << (letter_char - 'A'))) continue;
    EXPECT_FALSE(platform::volume_space(std::string{letter_char, ':'})) << letter_char;
    break;
  }
}

TEST(WinDrives, TheNtfsTestTakesOnlyADrivesRoot) {
  const bool c_is_ntfs = std::ranges::any_of(platform::mounted_volumes(),
                                             [](const auto& v) { return v.mount_point == "C:" && v.is_ntfs; });
  EXPECT_EQ(platform::is_ntfs_volume("C:\\"), c_is_ntfs);
  EXPECT_EQ(platform::is_ntfs_volume("C:"), c_is_ntfs);
  test::ScratchFolder scratch;
  EXPECT_FALSE(platform::is_ntfs_volume(scratch.text()));  // a folder below a root is walked
  EXPECT_FALSE(platform::is_ntfs_volume(utf8_from_path(scratch / "missing")));
  test::write_bytes(scratch / "plain.img", std::string(4096, '\0'));
  EXPECT_TRUE(platform::is_volume_file(utf8_from_path(scratch / "plain.img")));
  EXPECT_FALSE(platform::is_ntfs_volume(utf8_from_path(scratch / "plain.img")));  // a file, but not NTFS
  EXPECT_FALSE(platform::is_volume_file(scratch.text()));
}

TEST(WinEnvironment, VariablesAreReadAsUtf8AndOnlyWhenUnicode) {
  const wchar_t* name = L"TALLOWMERE_测试";
  const struct {
    const wchar_t* value;  // nullptr: unset
    std::optional<std::string> read;
  } cases[] = {
      {L"C:\\用户\\临时", "C:\\用户\\临时"},
      {L"\U0001F600", "\xF0\x9F\x98\x80"},  // a pair of surrogates is one character
      {L"", ""},
      {L"bad\xD800", std::nullopt},  // a lone surrogate: not a text of ours
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(::SetEnvironmentVariableW(name, c.value));
    EXPECT_EQ(platform::env("TALLOWMERE_测试"), c.read) << (c.read ? *c.read : "(unset)");
  }
  const std::string long_value(5000, 'x');  // more than a first guess of the size holds
  ::SetEnvironmentVariableW(name, platform::to_wide(long_value).c_str());
  EXPECT_EQ(platform::env("TALLOWMERE_测试"), long_value);
  ::SetEnvironmentVariableW(name, nullptr);
}

TEST(WinEnvironment, FoldersOfTheUserAndTheProcess) {
  const fs::path temp = platform::temp_dir();
  EXPECT_TRUE(fs::is_directory(temp)) << utf8_from_path(temp);
  EXPECT_NE(temp.native().back(), L'\\');
  for (const auto& folder : {platform::roaming_app_data_dir(), platform::local_app_data_dir(), platform::home_dir()}) {
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->is_absolute()) << utf8_from_path(*folder);
  }
  EXPECT_NE(*platform::roaming_app_data_dir(), *platform::local_app_data_dir());
  const auto downloads = platform::download_dir();
  ASSERT_TRUE(downloads);
  EXPECT_TRUE(fs::is_directory(*downloads));

  const auto executable = platform::executable_path();
  ASSERT_TRUE(executable);
  EXPECT_TRUE(fs::is_regular_file(*executable));
  EXPECT_EQ(executable->extension(), L".exe");
  EXPECT_EQ(platform::kPathSeparator, '\\');
}

TEST(WinProcessFacts, ErrorTextsRandomBytesAndLocalTime) {
  const std::string text = platform::system_error_text(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_FALSE(platform::system_error_text(0x7FFFFFF0).empty());  // no text known: still something to show

  const std::string a = platform::random_hex(16), b = platform::random_hex(16);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_TRUE(std::ranges::all_of(a, [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)) && !std::isupper(static_cast<unsigned char>(ch)); }));
  EXPECT_NE(a, b);

  const auto offset = platform::local_utc_offset(std::chrono::system_clock::now());
  ASSERT_TRUE(offset);
  EXPECT_LE(std::abs(offset->count()), 14 * 3600);
  EXPECT_EQ(offset->count() % 900, 0);  // zones are whole quarter hours
}

TEST(WinAutostart, RunKeyValueIsSetAndCleared) {
  const fs::path executable = path_from_utf8("C:\\Program Files\\塔洛米尔\\tallowmere.exe");
  const auto read_value = []() -> std::optional<std::wstring> {
    wchar_t buffer[512];
    DWORD size = sizeof buffer;
    if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Tallowmere",
                       RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
      return std::nullopt;
    return std::wstring(buffer);
  };
  ASSERT_TRUE(platform::set_autostart(true, executable));
  EXPECT_EQ(read_value(), L"\"" + executable.native() + L"\"");  // quoted: the path holds a space
  ASSERT_TRUE(platform::set_autostart(false, executable));
  EXPECT_EQ(read_value(), std::nullopt);
  EXPECT_TRUE(platform::set_autostart(false, executable));  // nothing registered is no error
  EXPECT_FALSE(platform::autostart_entry_path());            // a registry value, not a file
}

}  // namespace
}  // namespace tallowmere
