#include "platform/local_time.h"

#include <ctime>

namespace tallowmere::platform {

std::optional<std::chrono::seconds> local_utc_offset(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return std::nullopt;
  return std::chrono::seconds(local.tm_gmtoff);
}

}  // namespace tallowmere::platform
