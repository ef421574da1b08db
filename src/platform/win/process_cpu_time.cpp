/*
 * Gives the process's CPU time in seconds as kernel plus user time, or 0 when the times cannot be
 * read.
 */
#include <windows.h>

#include "platform/platform.h"

namespace tallowmere::platform {
namespace {

double seconds(const FILETIME& time) {
  ULARGE_INTEGER ticks;
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  // For example, 25,000,000 ticks is 2.5 seconds.
  return static_cast<double>(ticks.QuadPart) / 1e7;  // 100-nanosecond ticks
}

}  // namespace

double process_cpu_seconds() {
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  return seconds(kernel) + seconds(user);
}

}  // namespace tallowmere::platform
