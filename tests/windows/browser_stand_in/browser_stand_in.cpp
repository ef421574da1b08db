// Stands in for msedge.exe and chrome.exe in the desktop tests. Each start
// appends its command line (UTF-8, one line) to the file named by
// TALLOWMERE_TEST_BROWSER_RECORD. With TALLOWMERE_TEST_BROWSER_STAY=1 it then
// shows a window like the app window's (class and title) and runs until that
// window is closed; otherwise it ends at once, as a browser that hands its
// window to one already running does.
#include <windows.h>

#include <string>

namespace {

std::wstring environment(const wchar_t* name) {
  wchar_t value[1024] = {};
  const DWORD size = ::GetEnvironmentVariableW(name, value, 1024);
  return size > 0 && size < 1024 ? std::wstring(value, size) : std::wstring();
}

void record_command_line() {
  const std::wstring file = environment(L"TALLOWMERE_TEST_BROWSER_RECORD");
  if (file.empty()) return;
  const std::wstring line = std::wstring(::GetCommandLineW()) + L"\n";
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), bytes.data(), size, nullptr, nullptr);
  const HANDLE out = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(out);
}

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void show_window_until_closed() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"Chrome_WidgetWin_1";
  ::RegisterClassW(&window_class);
  if (::CreateWindowExW(0, window_class.lpszClassName, L"塔洛米尔 Tallowmere", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                        320, 200, nullptr, nullptr, window_class.hInstance, nullptr) == nullptr)
    return;
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
}

}  // namespace

int main() {
  record_command_line();
  if (environment(L"TALLOWMERE_TEST_BROWSER_STAY") == L"1") show_window_until_closed();
  return 0;
}
