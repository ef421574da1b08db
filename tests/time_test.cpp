// Time stamps and calendar dates in UTC.
#include <gtest/gtest.h>

#include "util/time.h"

namespace tallowmere {
namespace {

using namespace std::chrono;

SystemTime at(int y, unsigned m, unsigned d, int h, int min = 0) {
  return sys_days{year{y} / m / d} + hours(h) + minutes(min);
}

TEST(TimeStamps, Rfc3339AndFileNames) {
  const struct {
    SystemTime t;
    const char* text;
  } cases[] = {
      {at(2025, 3, 7, 12, 0) + seconds(1), "2025-03-07T12:00:01Z"},
      {at(2025, 3, 7, 12) + milliseconds(1500), "2025-03-07T12:00:01.5Z"},
      {at(2025, 3, 7, 12) + nanoseconds(7), "2025-03-07T12:00:00.000000007Z"},
      {at(1970, 1, 1, 0), "1970-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339_utc(c.t), c.text);
  EXPECT_EQ(file_time_stamp(at(2025, 3, 7, 12, 5)), "2025-03-07T12-05-00Z");
  EXPECT_EQ(utc_date_days_before(at(2025, 3, 1, 1), 1), "2025-02-28");
}

}  // namespace
}  // namespace tallowmere
