#pragma once
// The commands that answer at once and finish on a thread of their own.

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "commands/router.h"
#include "commands/running_workers.h"
#include "log/log.h"
#include "platform/platform.h"

namespace tallowmere {

// Runs `work` on a detached thread named `name`, counted in `running` until it
// has let go of everything it holds. Whatever `work` throws is handed as text to
// `on_failure`, the worker's own ending (its last event), so that the page hears
// the end and no exception ends the program. The command's reply: null, or the
// system's text when no thread can be made (then neither runs).
template <class Work, class OnFailure>
Result start_detached_worker(RunningWorkers& running, const char* name, Work work, OnFailure on_failure) {
  try {
    std::thread([name, entry = running.enter(), work = std::move(work), on_failure = std::move(on_failure)]() mutable {
      {
        // Moved here so that what the worker holds goes before it counts as ended.
        Work job = std::move(work);
        OnFailure report = std::move(on_failure);
        platform::set_thread_name(name);
        try {
          job();
        } catch (...) {
          std::string text = current_exception_text();
          log::error(log::kCommands, "{} failed: {}", name, text);
          try {
            report(std::move(text));
          } catch (...) {
            log::error(log::kCommands, "{} could not report its failure: {}", name, current_exception_text());
          }
        }
      }
      entry.end();
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return Json(nullptr);
}

}  // namespace tallowmere
