#include "log/log.h"

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include <spdlog/logger.h>

#include "log/daily_file_sink.h"
#include "log/level_filter.h"

namespace tallowmere::log {
namespace {

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::error: return spdlog::level::err;
    case Level::warn: return spdlog::level::warn;
    case Level::info: return spdlog::level::info;
    case Level::debug: return spdlog::level::debug;
    case Level::trace: return spdlog::level::trace;
  }
  return spdlog::level::trace;
}

spdlog::level::level_enum to_spdlog(MaxLevel max) { return max ? to_spdlog(*max) : spdlog::level::off; }

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// One spdlog logger per target, created on first use with the level the
// filter gives that target, so that `enabled` is a lookup and a compare.
class Registry {
 public:
  void install(std::shared_ptr<DailyFileSink> sink, LevelFilter filter) {
    std::shared_ptr<DailyFileSink> old;
    {
      std::unique_lock lock(mutex_);
      old = std::exchange(sink_, std::move(sink));
      filter_ = std::move(filter);
      loggers_.clear();
    }
    if (old) old->flush();
  }

  void uninstall() {
    std::shared_ptr<DailyFileSink> old;
    {
      std::unique_lock lock(mutex_);
      old = std::exchange(sink_, nullptr);
      filter_.reset();
      loggers_.clear();
    }
    if (old) old->flush();
  }

  std::shared_ptr<DailyFileSink> sink() const {
    std::shared_lock lock(mutex_);
    return sink_;
  }

  bool enabled(std::string_view target, Level level) {
    {
      std::shared_lock lock(mutex_);
      if (!sink_) return false;
      if (const auto it = loggers_.find(target); it != loggers_.end()) return it->second->should_log(to_spdlog(level));
    }
    const auto logger = create(target);
    return logger && logger->should_log(to_spdlog(level));
  }

  std::shared_ptr<spdlog::logger> logger(std::string_view target) {
    {
      std::shared_lock lock(mutex_);
      if (!sink_) return nullptr;
      if (const auto it = loggers_.find(target); it != loggers_.end()) return it->second;
    }
    return create(target);
  }

 private:
  std::shared_ptr<spdlog::logger> create(std::string_view target) {
    std::unique_lock lock(mutex_);
    if (!sink_) return nullptr;
    auto [it, inserted] = loggers_.try_emplace(std::string(target));
    if (inserted) {
      it->second = std::make_shared<spdlog::logger>(it->first, sink_);
      it->second->set_level(to_spdlog(filter_->max_level(target)));
    }
    return it->second;
  }

  mutable std::shared_mutex mutex_;
  std::shared_ptr<DailyFileSink> sink_;
  std::optional<LevelFilter> filter_;
  std::unordered_map<std::string, std::shared_ptr<spdlog::logger>, StringHash, std::equal_to<>> loggers_;
};

// Never destroyed: destructors of other statics may still log at exit.
Registry& registry() {
  static auto* const instance = new Registry;
  return *instance;
}

}  // namespace

std::expected<void, std::string> start_logging(const std::filesystem::path& dir,
                                               const std::optional<std::string>& filter_text) {
  auto sink = DailyFileSink::open(dir);
  if (!sink) return std::unexpected(std::move(sink.error()));

  auto filter = filter_text ? LevelFilter::parse(*filter_text) : std::nullopt;
  const bool rejected = filter_text && !filter;
  if (!filter) filter = LevelFilter::parse("info");
  registry().install(std::move(*sink), std::move(*filter));

  // A normal exit still gets the queued lines into the file.
  static const struct FlushAtExit {
    FlushAtExit() = default;
    FlushAtExit(const FlushAtExit&) = delete;
    FlushAtExit& operator=(const FlushAtExit&) = delete;
    ~FlushAtExit() { flush_log(); }
  } flush_at_exit;

  if (rejected) warn(kApp, "invalid log filter \"{}\", using \"info\"", *filter_text);
  return {};
}

void stop_logging() { registry().uninstall(); }

void flush_log() {
  if (const auto sink = registry().sink()) sink->flush();
}

bool enabled(std::string_view target, Level level) { return registry().enabled(target, level); }

void write(std::string_view target, Level level, std::string_view message) {
  if (const auto logger = registry().logger(target)) {
    logger->log(spdlog::source_loc{}, to_spdlog(level), spdlog::string_view_t(message.data(), message.size()));
  }
}

}  // namespace tallowmere::log
