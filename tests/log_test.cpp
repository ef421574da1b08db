#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/details/log_msg.h>

#include "log/daily_file_sink.h"
#include "log/level_filter.h"
#include "log/log.h"
#include "test_support.h"

namespace fs = std::filesystem;
namespace lg = tallowmere::log;
using namespace std::chrono_literals;
using lg::Level;
using lg::MaxLevel;

namespace {

constexpr Level kAllLevels[] = {Level::error, Level::warn, Level::info, Level::debug, Level::trace};

using tallowmere::test::ScratchDir;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::chrono::sys_days date(int y, unsigned m, unsigned d) {
  return std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d};
}

// Feeds one record with a chosen time straight into the sink, as a logger would.
void feed(lg::DailyFileSink& sink, std::chrono::system_clock::time_point time, std::string_view message,
          spdlog::level::level_enum level = spdlog::level::info,
          std::string_view target = "tallowmere_lib::config") {
  spdlog::details::log_msg msg(time, spdlog::source_loc{}, spdlog::string_view_t(target.data(), target.size()), level,
                               spdlog::string_view_t(message.data(), message.size()));
  sink.log(msg);
}

std::shared_ptr<lg::DailyFileSink> open_sink(const fs::path& dir, std::size_t capacity = lg::DailyFileSink::kMaxQueuedLines) {
  auto sink = lg::DailyFileSink::open(dir, capacity);
  if (!sink) throw std::runtime_error(sink.error());
  return *sink;
}

const auto kNoon = std::chrono::sys_days{date(2026, 3, 7)} + 12h + 1s + 123456us;

// --- level filter ------------------------------------------------------------

struct FilterCase {
  const char* filter;
  const char* target;
  MaxLevel expected;
};

TEST(LogFilter, ResolvesEachTargetsMostVerboseLevel) {
  const FilterCase cases[] = {
      {"info", "tallowmere_lib::config", Level::info},
      {"WARN", "anything", Level::warn},
      {"Debug", "tallowmere_lib", Level::debug},
      {"trace", "x", Level::trace},
      {"error", "x", Level::error},
      {"off", "tallowmere_lib::config", std::nullopt},
      // Only target directives: everything else keeps to errors.
      {"tallowmere_lib::scan=debug", "tallowmere_lib::scan", Level::debug},
      {"tallowmere_lib::scan=debug", "tallowmere_lib::scan::mft", Level::debug},
      {"tallowmere_lib::scan=debug", "tallowmere_lib::scanner", Level::error},
      {"tallowmere_lib::scan=debug", "tallowmere_lib", Level::error},
      {"tallowmere_lib::scan=debug", "other::tallowmere_lib::scan", Level::error},
      // Longest covering directive wins, whatever the order.
      {"info,tallowmere_lib=warn,tallowmere_lib::scan=trace", "tallowmere_lib::scan::mft", Level::trace},
      {"tallowmere_lib::scan=trace,tallowmere_lib=warn,info", "tallowmere_lib::scan::mft", Level::trace},
      {"info,tallowmere_lib=warn,tallowmere_lib::scan=trace", "tallowmere_lib::config", Level::warn},
      {"info,tallowmere_lib=warn,tallowmere_lib::scan=trace", "tallowmere_lib_extra", Level::info},
      {"info,tallowmere_lib=warn,tallowmere_lib::scan=trace", "other", Level::info},
      {"debug,tallowmere_lib::host=off", "tallowmere_lib::host", std::nullopt},
      {"debug,tallowmere_lib::host=off", "tallowmere_lib::history", Level::debug},
      {"off,tallowmere_lib::host=info", "tallowmere_lib::config", std::nullopt},
      {"off,tallowmere_lib::host=info", "tallowmere_lib::host", Level::info},
      // Blanks, empty directives, and repeats where the later one counts.
      {" debug , tallowmere_lib = OFF ,", "tallowmere_lib::config", std::nullopt},
      {" debug , tallowmere_lib = OFF ,", "other", Level::debug},
      {"info,,warn", "x", Level::warn},
      {"tallowmere_lib=trace,tallowmere_lib=error", "tallowmere_lib::config", Level::error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "filter \"" << c.filter << "\", target " << c.target);
    const auto filter = lg::LevelFilter::parse(c.filter);
    ASSERT_TRUE(filter.has_value());
    EXPECT_EQ(filter->max_level(c.target), c.expected);
    for (const Level level : kAllLevels) {
      EXPECT_EQ(filter->enabled(c.target, level), c.expected.has_value() && level <= *c.expected)
          << "level " << static_cast<int>(level);
    }
  }
}

TEST(LogFilter, RejectsUnparsableFiltersWhole) {
  const char* const invalid[] = {
      "", " , ", "inf", "warning", "info,verbose", "debug;trace", "info,tallowmere_lib",
      "=info", " = debug", "a=b=c", "tallowmere_lib=", "tallowmere_lib=loud",
  };
  for (const char* filter : invalid) {
    EXPECT_FALSE(lg::LevelFilter::parse(filter).has_value()) << '"' << filter << '"';
  }
}

// --- the sink ----------------------------------------------------------------

TEST(LogSink, LaysOutOneLinePerRecord) {
  using namespace std::string_literals;
  struct LayoutCase {
    spdlog::level::level_enum level;
    const char* target;
    std::string message;
    std::string line;
  };
  const LayoutCase cases[] = {
      {spdlog::level::info, "tallowmere_lib::config", "message",
       "2026-03-07T12:00:01.123456Z  INFO tallowmere_lib::config: message"},
      {spdlog::level::err, "tallowmere_lib", "e", "2026-03-07T12:00:01.123456Z ERROR tallowmere_lib: e"},
      {spdlog::level::warn, "tallowmere_lib", "w", "2026-03-07T12:00:01.123456Z  WARN tallowmere_lib: w"},
      {spdlog::level::debug, "tallowmere_lib", "d", "2026-03-07T12:00:01.123456Z DEBUG tallowmere_lib: d"},
      {spdlog::level::trace, "tallowmere_lib", "t", "2026-03-07T12:00:01.123456Z TRACE tallowmere_lib: t"},
      // Line breaks are escaped; braces are not format fields; other bytes pass through.
      {spdlog::level::info, "tallowmere_lib", "one\ntwo\r\nthree\n",
       "2026-03-07T12:00:01.123456Z  INFO tallowmere_lib: one\\ntwo\\r\\nthree\\n"},
      {spdlog::level::info, "tallowmere_lib", "{} {0} %v", "2026-03-07T12:00:01.123456Z  INFO tallowmere_lib: {} {0} %v"},
      {spdlog::level::info, "tallowmere_lib", "a\0b\xff\t"s, "2026-03-07T12:00:01.123456Z  INFO tallowmere_lib: a\0b\xff\t"s},
  };
  ScratchDir dir;
  {
    const auto sink = open_sink(dir.path());
    for (const auto& c : cases) feed(*sink, kNoon, c.message, c.level, c.target);
    sink->flush();
  }
  std::string expected;
  for (const auto& c : cases) expected += c.line + '\n';
  EXPECT_EQ(read_file(dir.path() / "tallowmere.log.2026-03-07"), expected);
}

TEST(LogSink, SplitsFilesAtUtcMidnightByRecordTime) {
  ScratchDir dir;
  const auto midnight = std::chrono::sys_days{date(2026, 3, 7)};
  {
    const auto sink = open_sink(dir.path());
    feed(*sink, midnight - 1s, "late");
    feed(*sink, midnight + 1s, "early");
    // Out of order across threads: goes back to the earlier day's file.
    feed(*sink, midnight - 1ms, "straggler");
    sink->flush();
  }
  EXPECT_EQ(read_lines(dir.path() / "tallowmere.log.2026-03-06"),
            (std::vector<std::string>{"2026-03-06T23:59:59.000000Z  INFO tallowmere_lib::config: late",
                                      "2026-03-06T23:59:59.999000Z  INFO tallowmere_lib::config: straggler"}));
  EXPECT_EQ(read_lines(dir.path() / "tallowmere.log.2026-03-07"),
            (std::vector<std::string>{"2026-03-07T00:00:01.000000Z  INFO tallowmere_lib::config: early"}));
}

TEST(LogSink, AppendsToExistingDayFileAndDeletesNothing) {
  ScratchDir dir;
  const auto day_file = dir.path() / "tallowmere.log.2026-03-07";
  const auto old_file = dir.path() / "tallowmere.log.2020-01-01";
  tallowmere::test::write_text(day_file, "earlier run\n");
  tallowmere::test::write_text(old_file, "years ago\n");
  {
    const auto sink = open_sink(dir.path());
    feed(*sink, kNoon, "again");
    sink->flush();
  }
  EXPECT_EQ(read_lines(day_file),
            (std::vector<std::string>{"earlier run", "2026-03-07T12:00:01.123456Z  INFO tallowmere_lib::config: again"}));
  EXPECT_EQ(read_file(old_file), "years ago\n");
}

TEST(LogSink, DropsNewLinesWhenQueueIsFull) {
  ScratchDir dir;
  const auto sink = open_sink(dir.path(), 3);
  sink->pause_writer();
  for (const char* message : {"1", "2", "3", "4", "5"}) feed(*sink, kNoon, message);
  EXPECT_EQ(sink->dropped_lines(), 2u);
  sink->resume_writer();
  sink->flush();
  const auto lines = read_lines(dir.path() / "tallowmere.log.2026-03-07");
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i].ends_with(": " + std::to_string(i + 1))) << lines[i];

  // Room again once the writer has caught up.
  feed(*sink, kNoon, "6");
  sink->flush();
  EXPECT_EQ(read_lines(dir.path() / "tallowmere.log.2026-03-07").size(), 4u);
  EXPECT_EQ(sink->dropped_lines(), 2u);
}

TEST(LogSink, DestructionWritesWhatIsStillQueued) {
  ScratchDir dir;
  {
    const auto sink = open_sink(dir.path());
    sink->pause_writer();
    feed(*sink, kNoon, "pending");
  }
  EXPECT_EQ(read_lines(dir.path() / "tallowmere.log.2026-03-07").size(), 1u);
}

TEST(LogSink, FlushWaitsForEveryLineFromEveryThread) {
  ScratchDir dir;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 5000;
  const auto sink = open_sink(dir.path());
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) feed(*sink, kNoon, std::to_string(t * kPerThread + i));
      });
    }
  }
  sink->flush();
  // Read while the sink is still open: flush alone must have put it all there.
  const auto lines = read_lines(dir.path() / "tallowmere.log.2026-03-07");
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kPerThread));
  std::vector<bool> seen(kThreads * kPerThread);
  for (const auto& line : lines) {
    const auto n = std::stoul(line.substr(line.rfind(' ') + 1));
    ASSERT_LT(n, seen.size());
    EXPECT_FALSE(seen[n]) << n;
    seen[n] = true;
  }
  EXPECT_EQ(sink->dropped_lines(), 0u);
}

// --- the public functions ----------------------------------------------------

class LogApi : public testing::Test {
 protected:
  void SetUp() override { lg::stop_logging(); }
  void TearDown() override { lg::stop_logging(); }

  fs::path today_file(const fs::path& dir) const {
    return dir / lg::DailyFileSink::file_name(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
  }

  ScratchDir scratch_;
};

TEST_F(LogApi, WritingBeforeStartIsANoOp) {
  EXPECT_FALSE(lg::enabled(lg::kConfig, Level::error));
  lg::error(lg::kConfig, "nowhere {}", 1);
  lg::write(lg::kConfig, Level::info, "nowhere");
  lg::flush_log();
  EXPECT_TRUE(fs::is_empty(scratch_.path()));
}

TEST_F(LogApi, WritesThroughToTodaysFile) {
  const auto dir = scratch_.path() / "nested" / "logs";
  ASSERT_TRUE(lg::start_logging(dir, std::nullopt).has_value());
  lg::info(lg::kConfig, "loaded {} in {}", "settings.json", "5 ms");
  lg::write(lg::kHost, Level::warn, "two\nlines");
  lg::flush_log();
  const auto lines = read_lines(today_file(dir));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with("Z  INFO tallowmere_lib::config: loaded settings.json in 5 ms")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("Z  WARN tallowmere_lib::host: two\\nlines")) << lines[1];
}

TEST_F(LogApi, InstallsTheFilterOrFallsBackToInfo) {
  struct Case {
    std::optional<std::string> filter;
    const char* target;
    MaxLevel expected;
  };
  const Case cases[] = {
      {std::nullopt, "tallowmere_lib::config", Level::info},
      {"warn", "tallowmere_lib::config", Level::warn},
      {"warn,tallowmere_lib::host=trace", "tallowmere_lib::host", Level::trace},
      {"tallowmere_lib::host=trace", "tallowmere_lib::config", Level::error},
      {"off", "tallowmere_lib::config", std::nullopt},
      {"verbose", "tallowmere_lib::config", Level::info},
      {"a=b=c", "a", Level::info},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter.value_or("(none)"));
    ASSERT_TRUE(lg::start_logging(scratch_.path(), c.filter).has_value());
    for (const Level level : kAllLevels) {
      // Twice: the first call creates the target's logger, the second uses it.
      for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(lg::enabled(c.target, level), c.expected.has_value() && level <= *c.expected)
            << "level " << static_cast<int>(level);
      }
    }
  }
}

TEST_F(LogApi, SaysWhenTheFilterWasRejected) {
  ASSERT_TRUE(lg::start_logging(scratch_.path(), "loud").has_value());
  lg::flush_log();
  const auto lines = read_lines(today_file(scratch_.path()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" WARN tallowmere_lib: invalid log filter \"loud\", using \"info\"")) << lines[0];
}

TEST_F(LogApi, ReportsAFolderItCannotMake) {
  // A regular file where a folder should be: fails even for root.
  const auto blocker = scratch_.path() / "blocker";
  std::ofstream(blocker) << "x";
  const auto no_folder = lg::start_logging(blocker / "logs", std::nullopt);
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error(), std::make_error_code(std::errc::not_a_directory).message());
  EXPECT_FALSE(lg::enabled(lg::kConfig, Level::error));
}

}  // namespace
