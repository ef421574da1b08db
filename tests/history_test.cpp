/*
 * Tests the history store through record_scan_usage, load_history and recent_history against a
 * scratch data folder, checking both the records read back and the exact text left in
 * history.json. Each test gets its own scratch environment with TZ set to UTC, and fixed noon
 * dates from day() make every stored date string predictable.
 */
#include <gtest/gtest.h>


#include "history/history.h"
#include "test_support.h"

namespace tallowmere {
namespace {

using namespace std::chrono;
using test::files_starting_with;
using test::read_text;
using test::write_text;

// Noon UTC keeps the local date equal to the UTC date for offsets up to ±11 h.
SystemTime day(int y, unsigned m, unsigned d) {
  // For example day(2025, 3, 7) is 2025-03-07 12:00 UTC, which the store records as "2025-03-07".
  return sys_days{year{y} / month{m} / d} + hours(12);
}

class HistoryStore : public ::testing::Test {
 protected:
  // UTC makes the local date of each day() value its UTC date on any machine.
  HistoryStore() { test::set_env("TZ", "UTC"); }
  test::ScratchEnv env;
  std::filesystem::path file() const { return env.data_dir() / "history.json"; }
  // Joins each record's date with a trailing space, so two records read "2025-03-08 2025-03-07 "
  // and no records read "".
  std::string dates() const {
    std::string out;
    for (const auto& r : load_history().records) out += r.date + " ";
    return out;
  }
};

TEST_F(HistoryStore, SameDayScansUpdateOneSnapshotPerDrive) {
  record_scan_usage("C:\\", 10, 100, day(2025, 3, 7));
  record_scan_usage("D:\\", 5, 50, day(2025, 3, 7));
  record_scan_usage("C:\\", 20, 100, day(2025, 3, 7));
  record_scan_usage("C:", 1, 2, day(2025, 3, 7));  // compared as text: another drive
  const auto history = load_history();
  // All four calls fall on one day, so one record results; the second "C:\\" call replaces the
  // first one's values (20, not 10) in place, and new drives are appended.
  ASSERT_EQ(history.records.size(), 1u);
  const auto& drives = history.records[0].drives;
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[0].letter, "C:\\");
  EXPECT_EQ(drives[0].usedBytes, 20u);
  EXPECT_EQ(drives[1].letter, "D:\\");
  EXPECT_EQ(drives[2].letter, "C:");
  // Checked byte for byte: two-space indent, keys in the order date, drives, letter, usedBytes,
  // totalBytes, the backslash escaped, and no trailing newline.
  EXPECT_EQ(read_text(file()),
            "{\n  \"records\": [\n    {\n      \"date\": \"2025-03-07\",\n      \"drives\": [\n        {\n"
            "          \"letter\": \"C:\\\\\",\n          \"usedBytes\": 20,\n          \"totalBytes\": 100\n        },\n"
            "        {\n          \"letter\": \"D:\\\\\",\n          \"usedBytes\": 5,\n          \"totalBytes\": 50\n"
            "        },\n        {\n          \"letter\": \"C:\",\n          \"usedBytes\": 1,\n"
            "          \"totalBytes\": 2\n        }\n      ]\n    }\n  ]\n}");
}

TEST_F(HistoryStore, RetentionKeepsExactlyNinetyDays) {
  // Today 2025-06-30: 90 days before is 2025-04-01; 91 days before is 2025-03-31.
  write_text(file(), R"({"records": [
    {"date": "2025-03-31", "drives": [{"letter": "/", "usedBytes": 1, "totalBytes": 2}]},
    {"date": "2025-04-01", "drives": [{"letter": "/", "usedBytes": 1, "totalBytes": 2}]},
    {"date": "2025-04", "drives": []},
    {"date": "2025-05-01T00:00:00Z", "drives": []}]})");
  record_scan_usage("/", 3, 4, day(2025, 6, 30));
  // 2025-03-31 is dropped and 2025-04-01 kept; of the two malformed dates, "2025-04" is dropped
  // and "2025-05-01T00:00:00Z" stays, and today's record is appended last.
  EXPECT_EQ(dates(), "2025-04-01 2025-05-01T00:00:00Z 2025-06-30 ");
}

TEST_F(HistoryStore, NewDaysAreAppendedInTheOrderFirstSeen) {
  record_scan_usage("/", 1, 2, day(2025, 3, 8));
  record_scan_usage("/", 1, 2, day(2025, 3, 7));
  // Days are not sorted: 03-08 was seen first, so it stays ahead of 03-07.
  EXPECT_EQ(dates(), "2025-03-08 2025-03-07 ");
}

TEST_F(HistoryStore, RecentHistoryWindow) {
  std::string records;
  // Appended piece by piece: GCC 12 misreads "text" + std::string as an overlapping copy.
  for (int i = 1; i <= 40; ++i) {
    if (i > 1) records += ",";
    records += R"({"date": "d)";
    records += std::to_string(i);
    records += R"(", "drives": [{"letter": "/", "usedBytes": 1, "totalBytes": 2}]})";
  }
  // 41 records: "empty" with no drives first, then d1 to d40, each with one drive.
  write_text(file(), R"({"records": [{"date": "empty", "drives": []},)" + records + "]}");

  // Pairs of the days asked for and the count expected: none gives 30 (d11 to d40), 0 and 1 give
  // d40 alone, and 90 and 500 give all 40 that have drives.
  const std::pair<std::optional<std::uint32_t>, std::size_t> windows[] = {
      {std::nullopt, 30}, {0u, 1}, {1u, 1}, {30u, 30}, {90u, 40}, {500u, 40}};
  for (const auto& [days, count] : windows) {
    auto recent = recent_history(days);
    ASSERT_EQ(recent.size(), count) << days.value_or(999);
    EXPECT_EQ(recent.back().date, "d40");
    std::string first = "d";
    // The first date expected is d(41 - count), e.g. d11 for 30 records.
    first += std::to_string(41 - count);
    EXPECT_EQ(recent.front().date, first);
  }
  // The record without drives is never answered but stays in the file.
  EXPECT_NE(read_text(file()).find("\"empty\""), std::string::npos);
}

TEST_F(HistoryStore, MissingOrDamagedFileReadsEmpty) {
  EXPECT_TRUE(recent_history(std::nullopt).empty());
  // This drive has no totalBytes, and the whole file then reads as empty, not in part.
  write_text(file(), R"({"records": [{"date": "2025-03-07", "drives": [{"letter": "/", "usedBytes": 1}]}]})");
  EXPECT_TRUE(recent_history(std::nullopt).empty());
}

TEST_F(HistoryStore, ReadingRemovesTheLeftoversOfKilledSaves) {
  record_scan_usage("/", 10, 100, day(2025, 3, 7));
  for (const char* leftover : {".history.json.0123456789ab.tmp", ".history.json.ffffffffffff.tmp"})
    write_text(env.data_dir() / leftover, "{");
  // The leftovers are not taken as history: the one saved record is still read, and the leftovers
  // are deleted.
  EXPECT_EQ(recent_history(std::nullopt).size(), 1u);
  EXPECT_TRUE(files_starting_with(env.data_dir(), ".history.json.").empty());
}

TEST_F(HistoryStore, DamagedFileIsSetAsideBeforeANewOneIsWritten) {
  const std::string damaged = R"({"records": [{"date": "2025-03-07", "drives": [{"letter": "/"}]}]})";
  write_text(file(), damaged);
  record_scan_usage("/", 1, 2, day(2025, 3, 8));
  auto preserved = files_starting_with(env.data_dir(), "corrupt-history-");
  ASSERT_EQ(preserved.size(), 1u);
  // The preserved name must hold no ':', which Windows file names cannot contain.
  EXPECT_EQ(preserved[0].filename().string().find(':'), std::string::npos);
  EXPECT_EQ(read_text(preserved[0]), damaged);
  EXPECT_EQ(dates(), "2025-03-08 ");
  // Nothing else beside them: no temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(env.data_dir()), {}), 3);
  EXPECT_TRUE(std::filesystem::exists(env.data_dir() / "history.json.lock"));
  if (!test::files_keep_access_lists()) GTEST_SKIP() << "the system keeps no access lists on files";
  EXPECT_TRUE(test::private_to_user(file()));
}

}  // namespace
}  // namespace tallowmere
