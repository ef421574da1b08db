#pragma once
// The one way this program starts a thread. A thread whose work throws must not
// end the process (std::terminate): the failure is caught at the thread's top,
// logged under the thread's name and handed to the caller's own reporting path
// (an event, a reply, a quit with an error). Inspired by libuv's pool: every
// piece of work gets exactly one ending, whatever happened.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace tallowmere {

// The text of the exception being handled (call only inside a catch block):
// what() of a std::exception, else a fixed text.
std::string current_exception_text();

// How a thread's failure reaches the caller; given the failure's text. It may
// throw too: that is logged and goes no further.
using FailureReport = std::function<void(std::string)>;

// Runs `work` here. Whatever it throws is logged as "`name` failed: text" and
// handed to `on_failure` (when given). True when `work` returned normally.
bool run_reporting_failure(std::string_view name, const std::function<void()>& work,
                           const FailureReport& on_failure);

// Starts `work` on a new thread named `name` (up to 15 bytes show in the system's
// tools), run through run_reporting_failure. The thread, to join or detach; or
// the system's text when no thread can be made (then nothing runs).
std::expected<std::thread, std::string> start_thread(const char* name, std::function<void()> work,
                                                     FailureReport on_failure);

// The same for a thread nobody joins. Its work begins only once it is detached:
// detaching a thread that already ended fails on some systems (MinGW's threads
// answer "No such process", and std::thread then ends the process).
std::expected<void, std::string> start_detached_thread(const char* name, std::function<void()> work,
                                                       FailureReport on_failure);

}  // namespace tallowmere
