// Starting programs, random bytes, console control events and the end of the process.
#include <windows.h>

#include <bcrypt.h>
#include <fmt/format.h>

#include <stdexcept>
#include <thread>

#include "platform/platform.h"
#include "platform/win/command_line.h"
#include "platform/win/wide.h"
#include "util/threads.h"

namespace tallowmere::platform {

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::unexpected(system_error_text(ERROR_INVALID_PARAMETER));
  std::vector<std::wstring> arguments;
  for (const std::string& argument : argv) {
    // A NUL would cut the command line short: another command than the one meant.
    if (argument.find('\0') != std::string::npos) return std::unexpected(system_error_text(ERROR_INVALID_PARAMETER));
    arguments.push_back(to_wide(argument));
  }
  const auto program = find_program(arguments.front());
  if (!program) return std::unexpected(system_error_text(ERROR_FILE_NOT_FOUND));
  std::wstring line = command_line(*program, {arguments.begin() + 1, arguments.end()});
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // No handles inherited: a browser started here must not keep our listening socket.
  if (!::CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, nullptr,
                        nullptr, &startup, &started))
    return std::unexpected(system_error_text(static_cast<int>(::GetLastError())));
  // Nothing waits for the child; its handles go at once (Windows keeps no zombies).
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return {};
}

std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  const NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(raw.data()), static_cast<ULONG>(bytes),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) throw std::runtime_error(fmt::format("BCryptGenRandom: 0x{:08X}", static_cast<std::uint32_t>(status)));
  std::string hex;
  hex.reserve(bytes * 2);
  for (unsigned char c : raw) hex += fmt::format("{:02x}", c);
  return hex;
}

namespace {

// Console events wake the waiting thread through this semaphore; at most 255
// wait their turn, more add nothing.
constexpr LONG kPendingEvents = 255;
HANDLE console_events = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
  ::ReleaseSemaphore(console_events, 1, nullptr);
  // For these three the system ends the process as soon as the handler
  // returns; waiting here leaves the quit its time (the process ends through
  // exit_process, or the system's own limit ends it).
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) ::Sleep(INFINITE);
  return TRUE;
}

void install_console_handler() {
  if (console_events != nullptr) return;
  console_events = ::CreateSemaphoreW(nullptr, 0, kPendingEvents, nullptr);
  if (console_events != nullptr) ::SetConsoleCtrlHandler(&on_console_event, TRUE);
}

}  // namespace

// Without it, the console reads our UTF-8 output in the system's OEM code page.
void use_utf8_console_output() { ::SetConsoleOutputCP(CP_UTF8); }

// Windows has no signals to hold back: the handler is installed here, before any
// thread exists, and an event that comes before the waiting thread waits in the semaphore.
void block_console_signals() { install_console_handler(); }

std::expected<void, std::string> start_console_signal_thread(std::function<void()> on_signal) {
  install_console_handler();
  if (console_events == nullptr) return std::unexpected(system_error_text(static_cast<int>(::GetLastError())));
  // A failed waiter would hear no more console events: it asks for the quit the next one would have asked for.
  auto thread = start_detached_thread(
      "console-signals",
      [on_signal] {
        while (::WaitForSingleObject(console_events, INFINITE) == WAIT_OBJECT_0) on_signal();
      },
      [on_signal](std::string) { on_signal(); });
  if (!thread) return std::unexpected(thread.error());
  return {};
}

void exit_process(int code) {
  // At once, as _exit does on Linux: no exit handlers while detached workers run.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  ::ExitProcess(static_cast<UINT>(code));
}

void set_thread_name(const char* name) {
  // SetThreadDescription exists from Windows 10 1607 on; looked up so older systems still start.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description != nullptr) set_description(::GetCurrentThread(), to_wide(name).c_str());
}

}  // namespace tallowmere::platform
