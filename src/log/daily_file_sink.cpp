#include "log/daily_file_sink.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <spdlog/pattern_formatter.h>

#include "platform/files.h"
#include "util/path.h"
#include "util/threads.h"

namespace tallowmere::log {
namespace {

using std::chrono::sys_days;

// "ERROR", " WARN", " INFO", "DEBUG", "TRACE": upper case, right-aligned in five.
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view text;
    switch (msg.level) {
      case spdlog::level::trace: text = "TRACE"; break;
      case spdlog::level::debug: text = "DEBUG"; break;
      case spdlog::level::info: text = " INFO"; break;
      case spdlog::level::warn: text = " WARN"; break;
      default: text = "ERROR"; break;
    }
    dest.append(text.data(), text.data() + text.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

// The message as given, except that line breaks are written as "\n" and "\r"
// so that every event stays on one line of the file.
class MessageFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    const char* run = msg.payload.data();
    const char* const end = run + msg.payload.size();
    for (const char* p = run; p != end; ++p) {
      if (*p != '\n' && *p != '\r') continue;
      dest.append(run, p);
      const std::string_view escaped = *p == '\n' ? "\\n" : "\\r";
      dest.append(escaped.data(), escaped.data() + escaped.size());
      run = p + 1;
    }
    dest.append(run, end);
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<MessageFlag>(); }
};

std::unique_ptr<spdlog::formatter> formatter_for(const std::string& pattern) {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, "\n");
  formatter->add_flag<LevelFlag>('l').add_flag<MessageFlag>('v').set_pattern(pattern);
  return formatter;
}

// One space, then the level padded to five: "Z  INFO", "Z ERROR".
constexpr const char* kPattern = "%Y-%m-%dT%H:%M:%S.%fZ %l %n: %v";

sys_days today() { return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()); }

}  // namespace

std::string DailyFileSink::file_name(sys_days day) {
  const std::chrono::year_month_day date{day};
  return fmt::format("tallowmere.log.{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

std::unique_ptr<spdlog::formatter> DailyFileSink::make_formatter() { return formatter_for(kPattern); }

std::expected<DailyFileSink::File, std::string> DailyFileSink::open_file(const std::filesystem::path& dir,
                                                                         sys_days day) {
  const auto path = dir / file_name(day);
  File file(platform::open_for_append(path));
  if (!file) {
    const auto reason = std::generic_category().message(errno);
    return std::unexpected(fmt::format("initializing rolling file appender failed: {}: {}", utf8_from_path(path), reason));
  }
  return file;
}

std::expected<std::shared_ptr<DailyFileSink>, std::string> DailyFileSink::open(const std::filesystem::path& dir,
                                                                                std::size_t capacity) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(ec.message());
  const auto day = today();
  auto file = open_file(dir, day);
  if (!file) return std::unexpected(std::move(file.error()));
  return std::shared_ptr<DailyFileSink>(new DailyFileSink(dir, capacity, std::move(*file), day));
}

DailyFileSink::DailyFileSink(std::filesystem::path dir, std::size_t capacity, File file, sys_days day)
    : dir_(std::move(dir)),
      capacity_(capacity),
      file_(std::move(file)),
      file_day_(day),
      formatter_(make_formatter()) {
  auto writer = start_thread("log-writer", [this] { run(); }, [this](const std::string& why) { give_up(why); });
  if (writer)
    writer_ = std::move(*writer);
  else
    give_up(writer.error());
}

void DailyFileSink::give_up(const std::string& why) {
  {
    std::lock_guard lock(mutex_);
    writer_failed_ = true;
    queue_.clear();
    written_total_ = queued_total_;
  }
  written_.notify_all();
  // There is no log to say this in.
  fmt::print(stderr, "the log writer stopped: {}\n", why);
}

DailyFileSink::~DailyFileSink() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  if (writer_.joinable()) writer_.join();
}

void DailyFileSink::log(const spdlog::details::log_msg& msg) {
  {
    std::lock_guard lock(mutex_);
    if (writer_failed_) return;
    if (queue_.size() >= capacity_) {
      ++dropped_;
      return;
    }
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    queue_.push_back({std::chrono::floor<std::chrono::days>(msg.time), std::string(buf.data(), buf.size())});
    ++queued_total_;
  }
  work_.notify_one();
}

void DailyFileSink::flush() {
  std::unique_lock lock(mutex_);
  const auto target = queued_total_;
  written_.wait(lock, [&] { return written_total_ >= target; });
}

void DailyFileSink::set_pattern(const std::string& pattern) {
  auto formatter = formatter_for(pattern);
  std::lock_guard lock(mutex_);
  formatter_ = std::move(formatter);
}

void DailyFileSink::set_formatter(std::unique_ptr<spdlog::formatter> formatter) {
  std::lock_guard lock(mutex_);
  formatter_ = std::move(formatter);
}

void DailyFileSink::pause_writer() {
  std::lock_guard lock(mutex_);
  paused_ = true;
}

void DailyFileSink::resume_writer() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
  }
  work_.notify_one();
}

std::uint64_t DailyFileSink::dropped_lines() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void DailyFileSink::run() {
  std::deque<Line> batch;
  std::unique_lock lock(mutex_);
  while (true) {
    work_.wait(lock, [&] { return stopping_ || (!paused_ && !queue_.empty()); });
    if (queue_.empty()) break;  // only when stopping
    batch.swap(queue_);
    const auto done = queued_total_;
    lock.unlock();
    write_batch(batch);
    batch.clear();
    lock.lock();
    written_total_ = done;
    written_.notify_all();
  }
}

void DailyFileSink::write_batch(const std::deque<Line>& batch) {
  // A file that failed to open is tried again once per batch, not per line.
  bool retry = !file_;
  for (const auto& line : batch) {
    if (retry || line.day != file_day_) {
      retry = false;
      file_.reset();
      file_day_ = line.day;
      auto file = open_file(dir_, line.day);
      if (file) {
        file_ = std::move(*file);
      } else if (!reported_failure_) {
        // There is no log to say this in; the lines of that day are lost.
        reported_failure_ = true;
        fmt::print(stderr, "{}\n", file.error());
      }
    }
    if (file_) std::fwrite(line.text.data(), 1, line.text.size(), file_.get());
  }
  if (file_) std::fflush(file_.get());
}

}  // namespace tallowmere::log
