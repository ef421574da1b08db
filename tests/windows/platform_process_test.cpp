// Starting programs on Windows: the command line each argument vector becomes,
// the search on PATH, and a real start.
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "platform/win/command_line.h"
#include "platform/win/wide.h"
#include "scratch_folder.h"

namespace tallowmere {
namespace {

// What the started program's C runtime reads back from its command line.
std::vector<std::wstring> split_back(const std::wstring& line) {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> out(arguments, arguments + count);
  ::LocalFree(arguments);
  return out;
}

TEST(WinCommandLine, EveryArgumentSplitsBackAsItWas) {
  const struct {
    std::wstring argument;
    std::wstring written;
  } cases[] = {
      {L"plain", L"plain"},
      {L"C:\\folder\\file.txt", L"C:\\folder\\file.txt"},  // backslashes alone stay as they are
      {L"two words", L"\"two words\""},
      {L"", L"\"\""},
      {L"tab\there", L"\"tab\there\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"quote\"", L"\"quote\\\"\""},
      {L"C:\\with space\\", L"\"C:\\with space\\\\\""},  // a trailing backslash before the closing quote is doubled
      {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},              // two backslashes then a quote: five, then the quote
      {L"中文 参数", L"\"中文 参数\""},
      {L"emoji-\U0001F600", L"emoji-\U0001F600"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::quote_argument(c.argument), c.written) << platform::from_wide(c.argument);
    const auto back = split_back(platform::command_line(L"C:\\Program Files\\x.exe", {c.argument, L"next"}));
    EXPECT_EQ(back, (std::vector<std::wstring>{L"C:\\Program Files\\x.exe", c.argument, L"next"}))
        << platform::from_wide(c.argument);
  }
}

TEST(WinCommandLine, ProgramsAreFoundOnPathButNeverInTheCurrentFolder) {
  const auto cmd = platform::find_program(L"cmd");
  ASSERT_TRUE(cmd);
  EXPECT_TRUE(cmd->ends_with(L"\\cmd.exe")) << platform::from_wide(*cmd);
  EXPECT_EQ(platform::find_program(L"C:\\tools\\x.exe"), L"C:\\tools\\x.exe");  // a path is taken as given
  EXPECT_FALSE(platform::find_program(L"tallowmere-no-such-program"));
  EXPECT_FALSE(platform::find_program(L""));

  test::ScratchFolder scratch;
  test::write_bytes(scratch / "only-here.exe", "MZ");
  wchar_t previous[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, previous);
  ::SetCurrentDirectoryW(scratch.path().c_str());
  EXPECT_FALSE(platform::find_program(L"only-here"));
  ::SetCurrentDirectoryW(previous);
}

TEST(WinSpawn, StartsTheProgramWithItsArgumentsAndWaitsForNothing) {
  test::ScratchFolder scratch;
  const auto made = scratch / "新 文件夹";
  ASSERT_TRUE(platform::spawn_detached({"cmd", "/c", "mkdir", utf8_from_path(made)}));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::is_directory(made) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(std::filesystem::is_directory(made));
}

TEST(WinSpawn, RefusesWhatCannotBeStarted) {
  EXPECT_FALSE(platform::spawn_detached({}));
  EXPECT_FALSE(platform::spawn_detached({"cmd", std::string("/c\0echo", 7)}));  // a NUL would cut the line
  const auto missing = platform::spawn_detached({"tallowmere-no-such-program"});
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());
}

TEST(WinOpener, RefusesRelativePathsAndAddressesWithoutScheme) {
  EXPECT_FALSE(platform::show_item("relative\\file.txt"));
  EXPECT_FALSE(platform::show_folder("relative"));
  EXPECT_FALSE(platform::open_file("file.txt"));
  EXPECT_FALSE(platform::open_url("www.example.com"));
  EXPECT_FALSE(platform::open_url("C:\\Windows"));  // a drive letter is not a scheme
  EXPECT_FALSE(platform::open_url(std::string("https://a\0b", 11)));
}

}  // namespace
}  // namespace tallowmere
