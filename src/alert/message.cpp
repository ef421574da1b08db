#include "alert/message.h"

#include <chrono>

#include "util/json.h"

namespace tallowmere {

std::uint32_t effective_threshold(std::uint8_t threshold_percent) {
  return std::clamp<std::uint32_t>(threshold_percent, 1, 99);
}

std::uint32_t used_percent(const platform::VolumeSpace& space) {
  __extension__ using Wide = unsigned __int128;  // used × 100 need not fit in 64 bits
  if (space.used_bytes) {
    // As df: over what is in use or available, rounded up, so any use shows.
    const Wide used = *space.used_bytes;
    const Wide whole = used + space.free_bytes;
    return whole == 0 ? 0 : static_cast<std::uint32_t>((used * 100 + whole - 1) / whole);
  }
  // Free space larger than the total (a file system may report that) is 0 % rather than a wrapped value.
  if (space.total_bytes == 0 || space.free_bytes >= space.total_bytes) return 0;
  // In whole numbers: the floating-point quotient comes out just below exact shares (29 % as 28.99…).
  const Wide used = space.total_bytes - space.free_bytes;
  return static_cast<std::uint32_t>(used * 100 / space.total_bytes);
}

std::string alert_message_body(const std::string& drive, const platform::VolumeSpace& space,
                               std::uint32_t threshold, SystemTime now) {
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  AlertMessage message;
  message.drive = drive;
  message.freeBytes = space.free_bytes;
  message.thresholdPercent = threshold;
  message.time = rfc3339_utc(std::chrono::floor<Ticks>(now));
  message.totalBytes = space.total_bytes;
  message.usedPercent = used_percent(space);
  return dump_compact(to_json(message));
}

}  // namespace tallowmere
