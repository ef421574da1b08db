#pragma once
// A time limit as the Windows wait calls take it: whole milliseconds, never
// INFINITE by accident.
#include <windows.h>

#include <algorithm>
#include <chrono>

namespace tallowmere::platform {

inline DWORD wait_ms(std::chrono::milliseconds wait) {
  return static_cast<DWORD>(std::clamp<long long>(wait.count(), 0, INFINITE - 1));
}

}  // namespace tallowmere::platform
