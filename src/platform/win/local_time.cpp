/*
 * Gives how far local time stands from UTC at a given moment. The Unix seconds become a FILETIME
 * and then a UTC calendar time, which is turned into local time under the zone's rules for that
 * year and back into ticks. Any failing step yields nullopt.
 */
#include "platform/local_time.h"

#include <windows.h>

namespace tallowmere::platform {
namespace {

constexpr std::int64_t kEpochDifference = 116444736000000000LL;  // 100 ns steps from 1601 to 1970

}  // namespace

std::optional<std::chrono::seconds> local_utc_offset(std::chrono::system_clock::time_point t) {
  const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  ULARGE_INTEGER ticks{};
  // Seconds become 100 ns ticks counted from 1601; for example, t at the Unix epoch gives exactly
  // kEpochDifference. Any fraction of a second is dropped by duration_cast.
  ticks.QuadPart = static_cast<ULONGLONG>(seconds * 10000000LL + kEpochDifference);
  const FILETIME utc_file{ticks.LowPart, ticks.HighPart};
  SYSTEMTIME utc{}, local{};
  if (!::FileTimeToSystemTime(&utc_file, &utc)) return std::nullopt;
  // The zone's rules of that year, not only this year's.
  TIME_ZONE_INFORMATION zone{};
  if (!::GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone) || !::SystemTimeToTzSpecificLocalTime(&zone, &utc, &local))
    return std::nullopt;
  FILETIME local_file{};
  if (!::SystemTimeToFileTime(&local, &local_file)) return std::nullopt;
  const ULARGE_INTEGER local_ticks{{local_file.dwLowDateTime, local_file.dwHighDateTime}};
  // Local minus UTC ticks, in seconds: 36,000,000,000 ticks is 3600, one hour east of UTC; zones
  // to the west give negative values.
  return std::chrono::seconds((static_cast<std::int64_t>(local_ticks.QuadPart) - static_cast<std::int64_t>(ticks.QuadPart)) / 10000000LL);
}

}  // namespace tallowmere::platform
