#include "platform/linux/stat_path.h"

#include <cstdlib>
#include <string_view>

#include "log/log.h"
#include "platform/platform.h"

namespace tallowmere::platform {
namespace {

constexpr std::size_t index_of(StatPath path) { return path == StatPath::ring ? 0 : 1; }
constexpr const char* name_of(StatPath path) { return path == StatPath::ring ? "io_uring" : "statx"; }

}  // namespace

void StatPathChooser::restart(std::optional<StatPath> forced) {
  for (auto& n : items_) n.store(0, std::memory_order_relaxed);
  for (auto& n : nanos_) n.store(0, std::memory_order_relaxed);
  chosen_.store(forced ? static_cast<int>(*forced) : kMeasuring, std::memory_order_release);
}

StatPath StatPathChooser::next(unsigned count, bool& timed) {
  timed = false;
  if (const auto kept = chosen()) return *kept;
  if (count < kMinTimedBatch) return StatPath::plain;
  timed = true;
  // The way with fewer items timed goes next, so both reach the trial's size together.
  return items_[0].load(std::memory_order_relaxed) <= items_[1].load(std::memory_order_relaxed) ? StatPath::ring
                                                                                              : StatPath::plain;
}

void StatPathChooser::record(StatPath path, unsigned count, std::chrono::nanoseconds took) {
  const std::size_t i = index_of(path);
  nanos_[i].fetch_add(static_cast<std::uint64_t>(took.count()), std::memory_order_relaxed);
  items_[i].fetch_add(count, std::memory_order_relaxed);
  if (items_[0].load(std::memory_order_relaxed) < kTrialItems || items_[1].load(std::memory_order_relaxed) < kTrialItems)
    return;
  const double ring = nanos_per_item(StatPath::ring);
  const double plain = nanos_per_item(StatPath::plain);
  // The ring must win clearly: the plain calls are the simpler way.
  const StatPath faster = ring < plain * 0.95 ? StatPath::ring : StatPath::plain;
  int measuring = kMeasuring;
  if (chosen_.compare_exchange_strong(measuring, static_cast<int>(faster), std::memory_order_acq_rel))
    log::info(log::kScan, "条目信息读取方式: {}（io_uring 每项 {:.0f} ns，statx 每项 {:.0f} ns）", name_of(faster), ring,
              plain);
}

std::optional<StatPath> StatPathChooser::chosen() const {
  const int value = chosen_.load(std::memory_order_acquire);
  if (value == kMeasuring) return std::nullopt;
  return static_cast<StatPath>(value);
}

double StatPathChooser::nanos_per_item(StatPath path) const {
  const std::size_t i = index_of(path);
  const std::uint64_t items = items_[i].load(std::memory_order_relaxed);
  return items == 0 ? 0 : static_cast<double>(nanos_[i].load(std::memory_order_relaxed)) / static_cast<double>(items);
}

StatPathChooser& stat_path_chooser() {
  static StatPathChooser chooser;
  return chooser;
}

void begin_listing_run() {
  // TALLOWMERE_STAT_PATH=ring|plain keeps one way (the benchmark times each);
  // anything else measures.
  const char* setting = std::getenv("TALLOWMERE_STAT_PATH");
  const std::string_view value = setting ? setting : "";
  std::optional<StatPath> forced;
  if (value == "ring") forced = StatPath::ring;
  if (value == "plain") forced = StatPath::plain;
  stat_path_chooser().restart(forced);
}

}  // namespace tallowmere::platform
