// The table reader through a real drive letter: N: mapped to the NTFS fixture
// image. Under Wine the test maps it itself: Wine starts Linux programs too, so
// a shell unpacks the image into the prefix and links dosdevices/n:: to it,
// and "\\.\N:" then opens the image as a volume. Wine answers the two NTFS
// control codes with "not supported", so geometry and record 0 come from the
// boot sector there. On Windows, N: is whatever the tester mapped.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <sstream>
#include <vector>

#include "platform/platform.h"
#include "platform/win/command_line.h"
#include "platform/win/wide.h"
#include "scan/mft/mft_reader.h"
#include "scratch_folder.h"

namespace tallowmere {
namespace {

constexpr const char* kDrive = "N:\\";

// Leaf name → size of every file the walk of the mounted image listed.
std::multimap<std::string, std::uint64_t> listed_files(const std::string& list) {
  std::multimap<std::string, std::uint64_t> files;
  std::istringstream in(list);
  for (std::string line; std::getline(in, line);) {
    const auto a = line.find('\t'), b = line.find('\t', a + 1);
    if (line[a + 1] != 'f') continue;
    const std::string path = line.substr(b + 1);
    files.emplace(path.substr(path.rfind('/') + 1), std::stoull(line.substr(0, a)));
  }
  return files;
}

// Starts `program` with `arguments`, its output going where ours goes; its exit code.
DWORD run_and_wait(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  std::wstring line = platform::command_line(program, arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started))
    return ::GetLastError();
  ::WaitForSingleObject(started.hProcess, 120000);
  DWORD code = 1;
  ::GetExitCodeProcess(started.hProcess, &code);
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return code;
}

// Under Wine, maps N: when this process cannot open it yet. Wine reads the
// drive mappings once per process, so a process that had to map N: runs the
// test again in a fresh copy of this program, which sees the mapping: true
// then, and the caller checks that copy's result instead of its own.
bool mapped_for_another_process() {
  // The fresh copy itself never starts another one.
  if (!test::under_wine() || platform::env("TALLOWMERE_FRESH_COPY") || platform::open_volume(kDrive)) return false;
  const std::string source(__FILE__);
  const std::string image = source.substr(0, source.rfind('/')) + "/../fixtures/ntfs/basic.img.xz";
  const std::wstring script =
      // A part file of its own per shell: tests run side by side may map at the same time.
      L"set -e; prefix=\"${WINEPREFIX:-$HOME/.wine}\"; xz -dc \"$1\" > \"$prefix/ntfs-basic.img.$$\"; "
      L"mv \"$prefix/ntfs-basic.img.$$\" \"$prefix/ntfs-basic.img\"; "
      L"ln -sfn \"$prefix/ntfs-basic.img\" \"$prefix/dosdevices/n::\"";
  // Wine does not pass a Linux program's exit code on; the fresh copy's test shows whether N: works.
  run_and_wait(L"Z:\\bin\\sh", {L"-c", script, L"sh", platform::to_wide(image)});
  return true;
}

// This test, run in a fresh copy of this program (the variable goes with it).
DWORD run_again() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  ::SetEnvironmentVariableW(L"TALLOWMERE_FRESH_COPY", L"1");
  const DWORD code = run_and_wait(platform::executable_path()->native(), {platform::to_wide(filter)});
  ::SetEnvironmentVariableW(L"TALLOWMERE_FRESH_COPY", nullptr);
  return code;
}

TEST(WinTableReader, ReadsTheFixtureThroughAMappedDriveLetter) {
  if (mapped_for_another_process()) {
    EXPECT_EQ(run_again(), 0u);
    return;
  }
  const auto volume = platform::open_volume(kDrive);
  ASSERT_NE(volume, nullptr) << "N: is not mapped to tests/fixtures/ntfs/basic.img";
  const auto geometry = volume->geometry();
  ASSERT_TRUE(geometry);
  EXPECT_GT(geometry->bytes_per_cluster, 0u);
  EXPECT_GE(geometry->bytes_per_record, 1024u);

  std::atomic<bool> cancel{false};
  auto entries = mft::read_mft(kDrive, cancel, {});
  ASSERT_TRUE(entries) << entries.error().message;
  std::multimap<std::string, std::uint64_t> table;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const ScanEntry& entry = (*entries)[i];
    if (!entry.is_dir()) table.emplace(std::string(entries->name(entry)), entry.size);
  }
  const auto list = test::checkout_file(__FILE__).parent_path().parent_path() / "fixtures" / "ntfs" / "basic.list";
  const auto walked = listed_files(test::read_bytes(list));
  ASSERT_GT(walked.size(), 100u);
  std::size_t missing = 0;
  for (const auto& [name, size] : walked) {
    const auto [first, last] = table.equal_range(name);
    const bool found = std::any_of(first, last, [&](const auto& e) { return e.second == size; });
    // One of the two names of the hard-linked report is not in the table, by design.
    if (!found) ++missing;
    if (!found && name != "report.txt" && name != "report-link.txt") {
      ADD_FAILURE() << name << " " << size;
    }
  }
  EXPECT_EQ(missing, 1u);
  EXPECT_TRUE(table.contains("$MFT"));
}

TEST(WinTableReader, TheMappedDeviceIsAVolumeOfItsOwn) {
  if (mapped_for_another_process()) {
    EXPECT_EQ(run_again(), 0u);
    return;
  }
  EXPECT_TRUE(platform::is_volume_file("\\\\.\\N:"));
  EXPECT_TRUE(platform::is_ntfs_volume("\\\\.\\N:"));
  EXPECT_EQ(platform::open_volume("Q:\\folder"), nullptr);  // below a root is never a volume
}

}  // namespace
}  // namespace tallowmere
