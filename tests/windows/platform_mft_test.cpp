// The table reader through a real drive letter: tests/windows/map-ntfs-drive
// maps N: of the Wine prefix to the NTFS fixture image (dosdevices/n::), so
// "\\.\N:" opens the image as a volume. Wine answers the two NTFS control
// codes with "not supported", so the geometry and record 0 come from the boot sector.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <sstream>

#include "platform/platform.h"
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

TEST(WinTableReader, ReadsTheFixtureThroughAMappedDriveLetter) {
  const auto volume = platform::open_volume(kDrive);
  ASSERT_NE(volume, nullptr) << "N: is not mapped: run tests/windows/map-ntfs-drive for this Wine prefix";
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
  EXPECT_TRUE(platform::is_volume_file("\\\\.\\N:"));
  EXPECT_TRUE(platform::is_ntfs_volume("\\\\.\\N:")) << "N: is not mapped: run tests/windows/map-ntfs-drive";
  EXPECT_EQ(platform::open_volume("Q:\\folder"), nullptr);  // below a root is never a volume
}

}  // namespace
}  // namespace tallowmere
