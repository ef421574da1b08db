#include "app/desktop/win/browser_window.h"

#include <windows.h>

#include <array>
#include <optional>

#include <fmt/format.h>

#include "log/log.h"
#include "platform/platform.h"
#include "platform/win/wide.h"
#include "util/path.h"

namespace tallowmere::desktop {
namespace {

bool plain_url_byte(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~/:").find(static_cast<char>(c)) != std::string_view::npos;
}

// Where the browser's installer registered it (App Paths, for the user or the machine).
std::optional<std::string> registered_program(const char* file_name) {
  const std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + platform::to_wide(file_name);
  for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    std::array<wchar_t, MAX_PATH * 2> value{};
    DWORD size = sizeof(value) - sizeof(wchar_t);
    if (::RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &size) != ERROR_SUCCESS)
      continue;
    std::wstring path = value.data();
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') path = path.substr(1, path.size() - 2);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      return platform::from_wide(path);
  }
  return std::nullopt;
}

BOOL CALLBACK collect_app_window(HWND window, LPARAM found) {
  if (!::IsWindowVisible(window) || ::GetWindow(window, GW_OWNER) != nullptr) return TRUE;
  std::array<wchar_t, 64> name{};
  if (::GetClassNameW(window, name.data(), static_cast<int>(name.size())) == 0 ||
      std::wstring_view(name.data()) != kBrowserWindowClass)
    return TRUE;
  std::array<wchar_t, 64> title{};
  ::GetWindowTextW(window, title.data(), static_cast<int>(title.size()));
  if (std::wstring_view(title.data()) == kAppWindowTitle) reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

std::vector<HWND> open_app_windows() {
  std::vector<HWND> found;
  ::EnumWindows(&collect_app_window, reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace

std::string file_url(const std::filesystem::path& file) {
  std::string url = "file:///";
  for (const char c : utf8_from_path(file)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\')
      url += '/';
    else if (plain_url_byte(byte))
      url += c;
    else
      url += fmt::format("%{:02X}", byte);
  }
  return url;
}

std::vector<std::string> app_window_arguments(const AppWindowPlaces& places) {
  return {"--app=" + file_url(places.launcher), "--user-data-dir=" + utf8_from_path(places.profile), "--no-first-run"};
}

BrowserAppWindow::BrowserAppWindow(AppWindowPlaces places, std::function<void(ResolvedTheme)> on_theme)
    : places_(std::move(places)), on_theme_(std::move(on_theme)) {}

void BrowserAppWindow::show_and_focus() {
  const auto windows = open_app_windows();
  if (windows.empty()) {
    launch();
    return;
  }
  const HWND window = windows.front();
  ::ShowWindow(window, ::IsIconic(window) ? SW_RESTORE : SW_SHOW);
  ::SetForegroundWindow(window);
}

void BrowserAppWindow::hide() {
  const auto windows = open_app_windows();
  if (!windows.empty()) log::info(log::kHost, "closing the app window");
  for (const HWND window : windows) ::PostMessageW(window, WM_CLOSE, 0, 0);
}

void BrowserAppWindow::set_theme(ResolvedTheme theme) {
  if (on_theme_) on_theme_(theme);
}

std::expected<void, std::string> BrowserAppWindow::set_icon(const platform::RgbaImage&) { return {}; }

void BrowserAppWindow::launch() {
  std::error_code ec;
  std::filesystem::create_directories(places_.profile, ec);
  if (ec) log::warn(log::kHost, "app window profile {}: {}", utf8_from_path(places_.profile), ec.message());
  std::string failures;
  for (const char* browser : {"msedge.exe", "chrome.exe"}) {
    std::vector<std::string> argv = app_window_arguments(places_);
    argv.insert(argv.begin(), registered_program(browser).value_or(browser));
    auto started = platform::spawn_detached(argv);
    if (started) {
      log::info(log::kHost, "app window started with {}", argv.front());
      return;
    }
    failures += fmt::format("{}: {}; ", browser, started.error());
  }
  if (auto opened = platform::open_file(places_.launcher); !opened) {
    log::warn(log::kHost, "cannot open the page: {}default browser: {}", failures, opened.error());
    return;
  }
  log::info(log::kHost, "no Edge or Chrome to show the app window ({}); the page opened in the default browser",
            failures.substr(0, failures.size() - 2));
}

}  // namespace tallowmere::desktop
