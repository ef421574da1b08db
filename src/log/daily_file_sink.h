#pragma once
// The one sink behind every logger: callers format their line and queue it;
// a writer thread appends the queue to tallowmere.log.YYYY-MM-DD, the UTC day
// of each record's own time stamp.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <spdlog/formatter.h>
#include <spdlog/sinks/sink.h>

namespace tallowmere::log {

class DailyFileSink final : public spdlog::sinks::sink {
 public:
  static constexpr std::size_t kMaxQueuedLines = 128'000;

  // Creates `dir` with its parents and opens today's file, so that a folder
  // or file we cannot write is reported at start rather than lost later.
  // `capacity` is the most lines waiting for the writer; lines beyond it are
  // dropped.
  static std::expected<std::shared_ptr<DailyFileSink>, std::string> open(const std::filesystem::path& dir,
                                                                          std::size_t capacity = kMaxQueuedLines);

  // "tallowmere.log.2026-03-07".
  static std::string file_name(std::chrono::sys_days day);

  // Our line layout: "2026-03-07T12:00:01.123456Z  INFO target: message\n".
  static std::unique_ptr<spdlog::formatter> make_formatter();

  DailyFileSink(const DailyFileSink&) = delete;
  DailyFileSink& operator=(const DailyFileSink&) = delete;
  // Writes what is still queued, even while paused, then stops the writer.
  ~DailyFileSink() override;

  // Never blocks on the file: when the queue is full the new line is dropped.
  void log(const spdlog::details::log_msg& msg) override;
  // Waits until every line queued before the call is in the file and flushed.
  // Must not be called while the writer is paused.
  void flush() override;
  void set_pattern(const std::string& pattern) override;
  void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;

  // Hold the writer so that tests can fill the queue.
  void pause_writer();
  void resume_writer();
  std::uint64_t dropped_lines() const;

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  using File = std::unique_ptr<std::FILE, FileCloser>;

  struct Line {
    std::chrono::sys_days day;
    std::string text;
  };

  DailyFileSink(std::filesystem::path dir, std::size_t capacity, File file, std::chrono::sys_days day);

  static std::expected<File, std::string> open_file(const std::filesystem::path& dir, std::chrono::sys_days day);
  void run();
  // The writer failed or never started: what is queued and what comes is dropped.
  void give_up(const std::string& why);
  void write_batch(const std::deque<Line>& batch);

  const std::filesystem::path dir_;
  const std::size_t capacity_;

  // Owned by the writer thread.
  File file_;
  std::chrono::sys_days file_day_;
  bool reported_failure_ = false;

  mutable std::mutex mutex_;
  std::condition_variable work_;     // lines queued, writer resumed or stopping
  std::condition_variable written_;  // a batch reached the file
  std::unique_ptr<spdlog::formatter> formatter_;
  std::deque<Line> queue_;
  std::uint64_t queued_total_ = 0;   // lines ever accepted
  std::uint64_t written_total_ = 0;  // of those, lines the writer has finished with
  std::uint64_t dropped_ = 0;
  bool paused_ = false;
  bool stopping_ = false;

  bool writer_failed_ = false;  // lines are dropped and flushes return at once
  std::thread writer_;  // last: starts once everything above exists
};

}  // namespace tallowmere::log
