#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "util/path.h"

namespace tallowmere {
namespace {

using ::testing::ElementsAreArray;

// Both systems' rules run on either: '/' as on Linux, '\\' as on Windows.
constexpr char kSlash = '/';
constexpr char kBack = '\\';

struct TextCase {
  char separator;
  std::string input, expected;
};

// The walk, the tree's paths, the queries, duplicates and the clean listing join this way.
TEST(Path, JoinAddsExactlyOneSeparator) {
  const struct {
    char separator;
    std::string parent, name, joined;
  } cases[] = {
      {kSlash, "/", "etc", "/etc"},
      {kSlash, "/a", "b", "/a/b"},
      {kSlash, "/a/", "b", "/a/b"},
      {kSlash, "/a//", "b", "/a//b"},  // joining does not tidy what it was given
      {kSlash, "", "x", "/x"},
      {kSlash, "C:", "x", "C:/x"},
      {kSlash, "C:\\", "x", "C:\\/x"},  // only the separator counts
      {kSlash, "/文件夹", "ü.txt", "/文件夹/ü.txt"},
      {kBack, "C:\\", "Windows", "C:\\Windows"},
      {kBack, "C:", "x", "C:\\x"},
      {kBack, "C:/", "x", "C:/\\x"},
      {kBack, "D:\\数据", "ü", "D:\\数据\\ü"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parent + " + " + c.name);
    EXPECT_EQ(join_path(c.parent, c.name, c.separator), c.joined);
    std::string appended = c.parent;
    append_component(appended, c.name, c.separator);
    EXPECT_EQ(appended, c.joined);
  }
}

// The command line's --drive and the Linux volume source trim this way.
TEST(Path, TrimmingTrailingSeparatorsKeepsTheRoot) {
  const TextCase cases[] = {
      {kSlash, "/", "/"},
      {kSlash, "///", "/"},
      {kSlash, "/a/", "/a"},
      {kSlash, "/a//", "/a"},
      {kSlash, "/a//b", "/a//b"},
      {kSlash, "a/", "a"},
      {kSlash, "", ""},
      {kSlash, "/dev/sda1/", "/dev/sda1"},
      {kSlash, "/mnt/文件夹/", "/mnt/文件夹"},
      {kSlash, "C:/", "C:"},  // a drive letter means nothing here
      {kSlash, "C:\\", "C:\\"},
      {kBack, "C:\\", "C:\\"},
      {kBack, "c:\\\\", "c:\\"},
      {kBack, "C:", "C:"},
      {kBack, "\\", "\\"},
      {kBack, "C:\\Windows\\", "C:\\Windows"},
      {kBack, "D:\\ü\\\\", "D:\\ü"},
      {kBack, "1:\\", "1:"},  // not a drive
  };
  for (const auto& c : cases) EXPECT_EQ(trim_trailing_separators(c.input, c.separator), c.expected) << c.input;
}

// Scans and the free-space alerts start at this root.
TEST(Path, ScanRootEndsInExactlyOneSeparator) {
  const TextCase cases[] = {
      {kSlash, "/", "/"},
      {kSlash, "", "/"},
      {kSlash, "/home", "/home/"},
      {kSlash, "/home//", "/home/"},
      {kSlash, "/mnt/文件夹", "/mnt/文件夹/"},
      {kBack, "C:", "C:\\"},
      {kBack, "C:\\", "C:\\"},
      {kBack, "C:\\\\", "C:\\"},
      {kBack, "D:\\data\\", "D:\\data\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(scan_root_of(c.input, c.separator), c.expected) << c.input;
}

// A folder given as a drive is labelled with its last name.
TEST(Path, LastComponentIgnoresTrailingSeparatorsAndIsEmptyForARoot) {
  const TextCase cases[] = {
      {kSlash, "/a/b", "b"},
      {kSlash, "/a/b/", "b"},
      {kSlash, "/home//ü//", "ü"},
      {kSlash, "/文件夹", "文件夹"},
      {kSlash, "x", "x"},
      {kSlash, "/", ""},
      {kSlash, "", ""},
      {kBack, "C:\\Windows", "Windows"},
      {kBack, "C:\\Users\\ü\\", "ü"},
      {kBack, "C:\\", ""},
      {kBack, "C:", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(last_component(c.input, c.separator), c.expected) << c.input;
}

// The page sends "/" for the item to show; cleaning rules are written with "\".
TEST(Path, WithSeparatorRewritesOnlyTheWrittenCharacter) {
  const struct {
    std::string input;
    char written, separator;
    std::string expected;
  } cases[] = {
      {"C:/Users/ü/a.txt", '/', kBack, "C:\\Users\\ü\\a.txt"},
      {"/home/a\\b", '/', kSlash, "/home/a\\b"},  // a Linux name may hold "\"
      {"%HOME%\\.cache\\文件夹", '\\', kSlash, "%HOME%/.cache/文件夹"},
      {"C:\\Temp", '\\', kBack, "C:\\Temp"},
      {"", '/', kBack, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(with_separator(c.input, c.written, c.separator), c.expected) << c.input;
  EXPECT_TRUE(has_separator("/a", kSlash));
  EXPECT_TRUE(has_separator("C:\\a", kBack));
  EXPECT_FALSE(has_separator("C:\\a", kSlash));
  EXPECT_FALSE(has_separator("name.txt", kSlash));
  EXPECT_FALSE(has_separator("", kSlash));
}

// Cleaning judges each part of a rule's folder and of an item's path.
TEST(Path, SplitComponentsGivesTheRootThenEveryName) {
  const struct {
    char separator;
    std::string input;
    std::vector<std::string_view> parts;
  } cases[] = {
      {kSlash, "/x", {"", "x"}},
      {kSlash, "/", {"", ""}},
      {kSlash, "/a//b/", {"", "a", "", "b", ""}},
      {kSlash, "/文件夹/ü", {"", "文件夹", "ü"}},
      {kSlash, "", {""}},
      {kBack, "C:\\x\\y", {"C:", "x", "y"}},
      {kBack, "C:/x", {"C:/x"}},
  };
  for (const auto& c : cases)
    EXPECT_THAT(split_components(c.input, c.separator), ElementsAreArray(c.parts)) << c.input;
}

// The save dialog's default name comes from the page (a drive such as "/home").
TEST(Path, SafeFileNameStaysOneNameInsideTheFolder) {
  const std::string fallback = "report.json";
  const TextCase cases[] = {
      {kSlash, "/home", "_home"},
      {kSlash, "/", "_"},
      {kSlash, "a/b.json", "a_b.json"},
      {kSlash, "../x", ".._x"},
      {kSlash, std::string("a\0b", 3), "a_b"},
      {kSlash, "a\\b:c*?.json", "a\\b:c*?.json"},  // all fine in a Linux name
      {kSlash, "文件夹 ü.json", "文件夹 ü.json"},
      {kSlash, "...", "..."},
      {kSlash, "", fallback},
      {kSlash, ".", fallback},
      {kSlash, "..", fallback},
      {kBack, "C:\\", "C__"},
      {kBack, "a/b\\c", "a_b_c"},
      {kBack, "a*b?c\"d<e>f|g", "a_b_c_d_e_f_g"},
      {kBack, "tab\there", "tab_here"},
      {kBack, "数据 ü.json", "数据 ü.json"},
      {kBack, "..", fallback},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.input, fallback, c.separator), c.expected) << c.input;
}

TEST(Path, Utf8AndFileSystemPathsConvertBothWays) {
  const struct {
    std::string utf8;
    std::u8string expected;
  } cases[] = {
      {"", u8""},
      {"/tmp/a b", u8"/tmp/a b"},
      {"/mnt/文件夹/ü.txt", u8"/mnt/文件夹/ü.txt"},
      {"C:\\数据", u8"C:\\数据"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(path_from_utf8(c.utf8), std::filesystem::path(c.expected));
    EXPECT_EQ(utf8_from_path(std::filesystem::path(c.expected)), c.utf8);
    EXPECT_EQ(utf8_from_path(path_from_utf8(c.utf8)), c.utf8);
  }
}

TEST(Path, LinuxNamesThatAreNotUtf8KeepTheirBytes) {
  if (platform::kPathSeparator != '/') GTEST_SKIP() << "names are UTF-16 here";
  const std::string name = "/tmp/\xff\xfe-raw";
  EXPECT_EQ(path_from_utf8(name), std::filesystem::path(name));
  EXPECT_EQ(utf8_from_path(std::filesystem::path(name)), name);
}

TEST(Path, TheSeparatorDefaultsToThePlatformOne) {
  const char s = platform::kPathSeparator;
  EXPECT_EQ(join_path("a", "b"), join_path("a", "b", s));
  EXPECT_EQ(scan_root_of("x"), scan_root_of("x", s));
  EXPECT_EQ(trim_trailing_separators(std::string("x") + s + s), "x");
  EXPECT_EQ(last_component(std::string("a") + s + "b"), "b");
  EXPECT_EQ(safe_file_name(std::string("a") + s + "b", "f"), "a_b");
}

}  // namespace
}  // namespace tallowmere
