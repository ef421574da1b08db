#pragma once
// Time stamps as the program writes them: RFC 3339 in UTC, and local calendar dates.

#include <chrono>
#include <optional>
#include <string>

namespace tallowmere {

using SystemTime = std::chrono::system_clock::time_point;

// "2025-03-07T12:00:01.5Z": seconds with up to nine fraction digits, trailing
// zeros dropped and the fraction left out when zero. Empty when the time
// cannot be represented.
std::string rfc3339_utc(SystemTime t);

// The same with every colon replaced by a hyphen, for file names.
std::string file_time_stamp(SystemTime t);

// "YYYY-MM-DD" of the UTC calendar date.
std::string utc_date(SystemTime t);

// "YYYY-MM-DD" of the local calendar date; UTC when the local offset cannot
// be determined or lies outside ±25:59:59.
std::string local_date(SystemTime t);

// "YYYY-MM-DD" of the UTC date `days` calendar days before t.
std::string utc_date_days_before(SystemTime t, int days);

}  // namespace tallowmere
