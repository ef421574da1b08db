// Logging that cannot open its day file: Linux names the reason "Is a directory"
// (Windows refuses a folder opened as a file with "access denied").
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "log/daily_file_sink.h"
#include "log/log.h"
#include "test_support.h"

namespace tallowmere {
namespace {

namespace fs = std::filesystem;
namespace lg = tallowmere::log;

class LogStartOnLinux : public testing::Test {
 protected:
  void SetUp() override { lg::stop_logging(); }
  void TearDown() override { lg::stop_logging(); }
  test::ScratchDir scratch_;
};

TEST_F(LogStartOnLinux, ReportsADayFileThatIsAFolder) {
  // A folder where the day's file should be; tomorrow's too, in case the day turns meanwhile.
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  for (const auto day : {today, today + std::chrono::days{1}}) {
    fs::create_directories(scratch_.path() / lg::DailyFileSink::file_name(day));
  }
  const auto no_file = lg::start_logging(scratch_.path(), std::nullopt);
  ASSERT_FALSE(no_file.has_value());
  EXPECT_TRUE(no_file.error().starts_with("initializing rolling file appender failed: ")) << no_file.error();
  EXPECT_TRUE(no_file.error().ends_with(std::make_error_code(std::errc::is_a_directory).message())) << no_file.error();

  EXPECT_FALSE(lg::enabled(lg::kConfig, lg::Level::error));
}

}  // namespace
}  // namespace tallowmere
