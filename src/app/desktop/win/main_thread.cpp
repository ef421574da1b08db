#include "app/desktop/win/main_thread.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

#include "app/desktop/desktop_shell.h"
#include "app/desktop/window_host.h"
#include "log/log.h"
#include "platform/platform.h"
#include "util/threads.h"

namespace tallowmere::desktop {
namespace {

constexpr UINT kRunTask = WM_APP + 1;
constexpr wchar_t kTaskWindowClass[] = L"com.temk.tallowmere-tasks";

std::atomic<HWND> task_window{nullptr};
std::atomic<DWORD> main_thread_id{0};
DesktopShell* main_shell = nullptr;

LRESULT CALLBACK task_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kRunTask) return ::DefWindowProcW(window, message, wparam, lparam);
  std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
  // Nothing may unwind through the system's dispatch.
  run_reporting_failure("main-thread task", *task, nullptr);
  return 0;
}

}  // namespace

std::expected<void, std::string> open_main_thread_tasks() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = task_procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = kTaskWindowClass;
  ::RegisterClassExW(&window_class);
  const HWND window = ::CreateWindowExW(0, kTaskWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        window_class.hInstance, nullptr);
  if (window == nullptr) return std::unexpected(platform::system_error_text(static_cast<int>(::GetLastError())));
  task_window = window;
  main_thread_id = ::GetCurrentThreadId();
  return {};
}

void set_main_shell(DesktopShell* shell) { main_shell = shell; }

void run_main_loop() {
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  task_window = nullptr;
}

void end_main_loop() {
  task_window = nullptr;
  ::PostQuitMessage(0);
}

bool on_main_thread() { return main_thread_id.load() == ::GetCurrentThreadId(); }

bool run_on_window_thread(std::function<void()> task) {
  const HWND window = task_window.load();
  if (window == nullptr) return false;
  auto* queued = new std::function<void()>(std::move(task));
  if (!::PostMessageW(window, kRunTask, 0, reinterpret_cast<LPARAM>(queued))) {
    delete queued;
    return false;
  }
  return true;
}

void show_main_window() {
  if (main_shell != nullptr) main_shell->show_main_window();
}

}  // namespace tallowmere::desktop
