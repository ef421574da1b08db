#include "util/threads.h"

#include <exception>
#include <future>
#include <memory>
#include <system_error>

#include "log/log.h"
#include "platform/platform.h"

namespace tallowmere {

std::string current_exception_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "未知错误";
  }
}

bool run_reporting_failure(std::string_view name, const std::function<void()>& work,
                           const FailureReport& on_failure) {
  try {
    work();
    return true;
  } catch (...) {
    std::string text = current_exception_text();
    log::error(log::kApp, "{} failed: {}", name, text);
    if (!on_failure) return false;
    try {
      on_failure(std::move(text));
    } catch (...) {
      log::error(log::kApp, "{} could not report its failure: {}", name, current_exception_text());
    }
    return false;
  }
}

std::expected<std::thread, std::string> start_thread(const char* name, std::function<void()> work,
                                                     FailureReport on_failure) {
  try {
    return std::thread([name, work = std::move(work), on_failure = std::move(on_failure)] {
      platform::set_thread_name(name);
      run_reporting_failure(name, work, on_failure);
    });
  } catch (const std::system_error& e) {
    log::error(log::kApp, "cannot start thread {}: {}", name, e.what());
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<void, std::string> start_detached_thread(const char* name, std::function<void()> work,
                                                       FailureReport on_failure) {
  auto detached = std::make_shared<std::promise<void>>();
  auto thread = start_thread(
      name, [ready = detached->get_future().share(), work = std::move(work)] {
        ready.wait();
        work();
      },
      std::move(on_failure));
  if (!thread) return std::unexpected(thread.error());
  thread->detach();
  detached->set_value();
  return {};
}

}  // namespace tallowmere
