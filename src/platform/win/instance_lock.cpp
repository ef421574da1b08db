// The instance lock and the gate on Windows: named mutexes in this session's
// namespace. A mutex belongs to the thread that took it, while a NamedLock may
// be dropped on any thread; so a small thread of its own takes and holds each
// mutex, until the lock's handle (one end of a pipe) is closed and its read
// ends, then releases it for the next waiter.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/instance.h"
#include "platform/win/wait_ms.h"
#include "platform/win/wide.h"
#include "util/threads.h"

namespace tallowmere::platform {

struct InstanceScope::Impl {};

namespace {

using Outcome = std::optional<NamedLock::Failure>;

// The guard's log lines give the raw last-error number or wait result.
NamedLock::Failure failed(DWORD code, bool timed_out = false) { return {timed_out, std::to_string(code)}; }

void hold(const std::wstring& name, DWORD wait, HANDLE closed_when_released, std::promise<Outcome> outcome) {
  const HANDLE mutex = ::CreateMutexW(nullptr, TRUE, name.c_str());
  if (mutex == nullptr) {
    outcome.set_value(failed(::GetLastError()));
    ::CloseHandle(closed_when_released);
    return;
  }
  // Another holder has it: initial ownership was not granted, so wait for it.
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    const DWORD result = ::WaitForSingleObject(mutex, wait);
    // Abandoned: the holder ended without releasing it, which hands it over all the same.
    if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
      outcome.set_value(result == WAIT_FAILED ? failed(::GetLastError()) : failed(result, true));
      ::CloseHandle(mutex);
      ::CloseHandle(closed_when_released);
      return;
    }
  }
  outcome.set_value(std::nullopt);
  char byte = 0;
  DWORD got = 0;
  while (::ReadFile(closed_when_released, &byte, 1, &got, nullptr) && got > 0) {
  }
  ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
  ::CloseHandle(closed_when_released);
}

}  // namespace

// Named objects live in the session's own namespace; no folder is involved.
std::expected<InstanceScope, std::string> InstanceScope::open(const std::filesystem::path&) {
  return InstanceScope(std::make_shared<const Impl>());
}

std::expected<NamedLock, NamedLock::Failure> NamedLock::acquire(const InstanceScope&, const std::string& name,
                                                                std::chrono::milliseconds wait) {
  // Not inherited: a started child must not keep the lock alive.
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, nullptr, 0)) return std::unexpected(failed(::GetLastError()));
  std::promise<Outcome> promise;
  auto future = promise.get_future();
  auto holder = std::make_shared<std::promise<Outcome>>(std::move(promise));
  auto thread = start_detached_thread(
      "instance-lock",
      [wide = to_wide(name), wait = wait_ms(wait), read_end, holder] { hold(wide, wait, read_end, std::move(*holder)); },
      nullptr);
  if (!thread) {
    ::CloseHandle(read_end);
    ::CloseHandle(write_end);
    return std::unexpected(Failure{false, thread.error()});
  }
  if (auto failure = future.get()) {
    ::CloseHandle(write_end);
    return std::unexpected(std::move(*failure));
  }
  return NamedLock(reinterpret_cast<std::intptr_t>(write_end));
}

std::int64_t current_process_id() { return ::GetCurrentProcessId(); }

std::vector<std::string> command_line() {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (arguments == nullptr) return args;
  for (int i = 0; i < count; ++i) args.push_back(from_wide(arguments[i]));
  ::LocalFree(arguments);
  return args;
}

}  // namespace tallowmere::platform
