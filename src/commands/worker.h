#pragma once
// The commands that answer at once and finish on a thread of their own.

#include <memory>
#include <string>
#include <utility>

#include "commands/router.h"
#include "commands/running_workers.h"
#include "util/threads.h"

namespace tallowmere {

// Runs `work` on a detached thread named `name`, counted in `running` until it
// has let go of everything it holds. Whatever `work` throws is handed as text to
// `on_failure`, the worker's own ending (its last event), so that the page hears
// the end and no exception ends the program. The command's reply: null, or the
// system's text when no thread can be made (then neither runs).
template <class Work, class OnFailure>
Result start_detached_worker(RunningWorkers& running, const char* name, Work work, OnFailure on_failure) {
  // Held through shared pointers so that the std::function wrappers may copy them;
  // the thread drops both before its entry ends.
  auto job = std::make_shared<Work>(std::move(work));
  auto report = std::make_shared<OnFailure>(std::move(on_failure));
  auto entry = std::make_shared<decltype(running.enter())>(running.enter());
  auto thread = start_detached_thread(
      name,
      [name, job, report, entry]() mutable {
        run_reporting_failure(name, [&] { (*job)(); }, [&](std::string text) { (*report)(std::move(text)); });
        job.reset();
        report.reset();
        entry->end();
      },
      nullptr);
  if (!thread) return std::unexpected(thread.error());
  return Json(nullptr);
}

}  // namespace tallowmere
