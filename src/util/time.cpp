#include "util/time.h"

#include <fmt/format.h>

#include "platform/local_time.h"

namespace tallowmere {
namespace {

using namespace std::chrono;

std::string format_date(const year_month_day& ymd) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

// Limit for four-digit years; beyond it the RFC 3339 form does not exist.
bool representable(const year_month_day& ymd) {
  return ymd.ok() && ymd.year() >= year(0) && ymd.year() <= year(9999);
}

}  // namespace

std::string rfc3339_utc(SystemTime t) {
  const auto ns = time_point_cast<nanoseconds>(t);
  const auto day = floor<days>(ns);
  const year_month_day ymd{day};
  if (!representable(ymd)) return {};
  const hh_mm_ss tod{ns - day};
  std::string text = format_date(ymd) + fmt::format("T{:02}:{:02}:{:02}", tod.hours().count(),
                                                    tod.minutes().count(), tod.seconds().count());
  auto fraction = tod.subseconds().count();
  if (fraction != 0) {
    std::string digits = fmt::format("{:09}", fraction);
    digits.erase(digits.find_last_not_of('0') + 1);
    text += "." + digits;
  }
  return text + "Z";
}

std::string file_time_stamp(SystemTime t) {
  std::string text = rfc3339_utc(t);
  for (char& c : text)
    if (c == ':') c = '-';
  return text;
}

std::string utc_date(SystemTime t) {
  const year_month_day ymd{floor<days>(t)};
  return representable(ymd) ? format_date(ymd) : std::string{};
}

std::string local_date(SystemTime t) {
  constexpr seconds kMaxOffset = hours(25) + minutes(59) + seconds(59);
  const std::optional<seconds> offset = platform::local_utc_offset(t);
  if (!offset || abs(*offset) > kMaxOffset) return utc_date(t);
  return utc_date(t + *offset);
}

std::string utc_date_days_before(SystemTime t, int count) {
  return utc_date(t - days(count));
}

}  // namespace tallowmere
