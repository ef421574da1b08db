#pragma once
// The commands that answer at once and finish on a thread of their own.

#include <expected>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/platform.h"
#include "util/json.h"

namespace tallowmere {

// Runs `work` on a detached thread named `name`. The command's reply: null, or the
// system's text when no thread can be made (then `work` never runs).
template <class Work>
std::expected<Json, std::string> start_detached_worker(const char* name, Work work) {
  try {
    std::thread([name, work = std::move(work)]() mutable {
      platform::set_thread_name(name);
      work();
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return Json(nullptr);
}

}  // namespace tallowmere
