// The first copy as a later copy sees it when it does not answer: opened once
// by its id, so the checks and the termination reach that same process even if
// the id is reused meanwhile.
#include <windows.h>

#include <string>

#include "platform/instance.h"
#include "platform/win/handles.h"
#include "platform/win/process_user.h"
#include "platform/win/wait_ms.h"

namespace tallowmere::platform {
namespace {

class WindowsProcess final : public OtherProcess {
 public:
  WindowsProcess(OwnedHandle handle, DWORD terminate_error)
      : handle_(std::move(handle)), terminate_error_(terminate_error) {}

  std::expected<std::filesystem::path, std::string> executable() const override {
    wchar_t buffer[1024];
    DWORD size = static_cast<DWORD>(std::size(buffer));
    if (!::QueryFullProcessImageNameW(native(handle_), 0, buffer, &size))
      return std::unexpected(std::to_string(::GetLastError()));
    return std::filesystem::path(std::wstring(buffer, size));
  }

  bool runs_as_this_user() const override { return platform::runs_as_this_user(native(handle_)); }

  // The guard's log lines give last-error numbers; a handle without the right to
  // terminate answers the error its opening had.
  std::expected<void, std::string> terminate() override {
    if (terminate_error_ != ERROR_SUCCESS)
      return std::unexpected("OpenProcess: " + std::to_string(terminate_error_));
    if (!::TerminateProcess(native(handle_), 1)) return std::unexpected(std::to_string(::GetLastError()));
    return {};
  }

  bool wait_for_exit(std::chrono::milliseconds timeout) override {
    return ::WaitForSingleObject(native(handle_), wait_ms(timeout)) == WAIT_OBJECT_0;
  }

 private:
  OwnedHandle handle_;
  DWORD terminate_error_;
};

}  // namespace

std::expected<std::unique_ptr<OtherProcess>, std::string> OtherProcess::open(std::int64_t pid) {
  const auto id = static_cast<DWORD>(pid);
  if (static_cast<std::int64_t>(id) != pid || id == 0) return std::unexpected("no such process id");
  // With every right the take-over may need; failing that, enough to check what it runs.
  OwnedHandle handle = own(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id));
  DWORD terminate_error = ERROR_SUCCESS;
  if (!is_open(handle)) {
    terminate_error = ::GetLastError();
    handle = own(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id));
    if (!is_open(handle)) return std::unexpected(std::to_string(::GetLastError()));
  }
  return std::make_unique<WindowsProcess>(std::move(handle), terminate_error);
}

}  // namespace tallowmere::platform
