#pragma once
// Which way a listing reads its items' details: a batch of statx calls through
// an io_uring, or one plain statx call per item. Neither wins everywhere: on
// some kernels every queued statx is handed to a worker thread and the batch
// costs more than it saves, while on a cold cache those workers wait on the
// disk side by side. So each walk times both ways on its first batches, in
// turns, and keeps the faster per item for the rest of the walk.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace tallowmere::platform {

enum class StatPath : std::uint8_t { ring, plain };

class StatPathChooser {
 public:
  // Batches smaller than this say more about the call's overhead than about
  // the items and are not timed; they take the plain calls while measuring.
  static constexpr unsigned kMinTimedBatch = 32;
  // Items timed each way before choosing.
  static constexpr std::uint64_t kTrialItems = 4096;

  // Measures afresh; with `forced`, keeps that path without measuring.
  void restart(std::optional<StatPath> forced = std::nullopt);

  // The path for a batch of `count` items, when both are possible. `timed`
  // says whether the caller must report the batch's time to record().
  StatPath next(unsigned count, bool& timed);
  void record(StatPath path, unsigned count, std::chrono::nanoseconds took);

  // The path kept, once chosen.
  std::optional<StatPath> chosen() const;
  // Nanoseconds per item each way so far (0 when not timed).
  double nanos_per_item(StatPath path) const;

 private:
  static constexpr int kMeasuring = -1;
  std::atomic<int> chosen_{kMeasuring};
  std::atomic<std::uint64_t> items_[2]{};
  std::atomic<std::uint64_t> nanos_[2]{};
};

// The one chooser of the process's listings.
StatPathChooser& stat_path_chooser();

}  // namespace tallowmere::platform
