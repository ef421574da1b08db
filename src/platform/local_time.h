#pragma once
// The local time zone's offset from UTC, as the system knows it.

#include <chrono>
#include <optional>

namespace tallowmere::platform {

// How far local time is ahead of UTC at `t` (negative west of Greenwich);
// nullopt when the system cannot tell.
std::optional<std::chrono::seconds> local_utc_offset(std::chrono::system_clock::time_point t);

}  // namespace tallowmere::platform
