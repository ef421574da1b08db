#pragma once
// The alert webhook's message and the numbers it carries.

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "util/time.h"

namespace tallowmere {

// Members in ascending byte order of their names, as receivers see them.
struct AlertMessage {
  std::string app = "Tallowmere";
  std::string drive;
  std::string event = "disk_usage_alert";
  std::uint64_t freeBytes = 0;
  std::uint32_t thresholdPercent = 0;
  std::string time;
  std::uint64_t totalBytes = 0;
  std::uint32_t usedPercent = 0;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("app", s.app);
    v("drive", s.drive);
    v("event", s.event);
    v("freeBytes", s.freeBytes);
    v("thresholdPercent", s.thresholdPercent);
    v("time", s.time);
    v("totalBytes", s.totalBytes);
    v("usedPercent", s.usedPercent);
  }
};

// A rule's threshold as used: 0 counts as 1, anything above 99 as 99.
std::uint32_t effective_threshold(std::uint8_t threshold_percent);

// Whole percent of `space` in use: with used_bytes as df gives it (used over used
// plus available, rounded up), else truncated over the total (93.9 % gives 93).
// `space.total_bytes` must not be 0.
std::uint32_t used_percent(const platform::VolumeSpace& space);

// The message for `drive` at `now`, compact. The time keeps 100-nanosecond
// steps, the resolution of the clock the receivers know from Windows.
std::string alert_message_body(const std::string& drive, const platform::VolumeSpace& space,
                               std::uint32_t threshold, SystemTime now);

}  // namespace tallowmere
