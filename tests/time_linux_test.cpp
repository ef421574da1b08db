// Local calendar dates under time zones set for the test through TZ, which the
// Linux local-time reader follows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/local_time.h"
#include "util/time.h"

namespace tallowmere {
namespace {

using namespace std::chrono;

SystemTime at(int y, unsigned m, unsigned d, int h, int min = 0) {
  return sys_days{year{y} / m / d} + hours(h) + minutes(min);
}

// Sets TZ for one scope and puts back what was there.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (old_) ::setenv("TZ", old_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(TimeStamps, LocalDateFollowsTheZoneOffset) {
  const struct {
    const char* zone;  // POSIX form: the sign is west of Greenwich
    SystemTime t;
    long offset;
    const char* date;
  } cases[] = {
      {"UTC0", at(2025, 3, 7, 23, 59), 0, "2025-03-07"},
      {"XST-14", at(2025, 3, 7, 12), 14 * 3600, "2025-03-08"},
      {"XST+12", at(2025, 3, 7, 10), -12 * 3600, "2025-03-06"},
      {"XST-5:30", at(2025, 3, 7, 18, 29), 5 * 3600 + 1800, "2025-03-07"},
      {"XST-5:30", at(2025, 3, 7, 18, 30), 5 * 3600 + 1800, "2025-03-08"},
  };
  for (const auto& c : cases) {
    TimeZone zone(c.zone);
    EXPECT_EQ(platform::local_utc_offset(c.t), seconds(c.offset)) << c.zone;
    EXPECT_EQ(local_date(c.t), c.date) << c.zone;
  }
}

}  // namespace
}  // namespace tallowmere
