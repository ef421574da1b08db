// The desktop program on Windows, run as a whole under Wine: the hand-over
// between copies, the take-over of a stopped first copy, the app window's
// launch through a stand-in browser, the tray's quit, and the theme.
#include <gtest/gtest.h>

// Before <windows.h>, which would bring the old WinSock header.
#include <boost/asio.hpp>

#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/desktop/win/notify_tray.h"
#include "app/desktop/win/browser_window.h"
#include "commands/app_context.h"
#include "commands/router.h"
#include "scratch_folder.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::filesystem::path beside_this_test(const wchar_t* name) {
  wchar_t own[MAX_PATH * 2] = {};
  ::GetModuleFileNameW(nullptr, own, MAX_PATH * 2);
  return std::filesystem::path(own).parent_path() / name;
}

// A hard link where the file system allows one (the program is large), else a copy.
void place_program(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) return;
  std::filesystem::copy_file(from, to);
}

// A program started for one test; one still running when the test ends is ended.
class Started {
 public:
  // With `output`, its standard output goes to that file.
  Started(const std::filesystem::path& program, const std::wstring& arguments,
          const std::optional<std::filesystem::path>& output = std::nullopt) {
    std::wstring line = L"\"" + program.wstring() + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    HANDLE out = INVALID_HANDLE_VALUE;
    if (output) {
      SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
      out = ::CreateFileW(output->c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0, nullptr);
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdOutput = out;
      startup.hStdError = out;
    }
    const BOOL started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, output ? TRUE : FALSE,
                                         DETACHED_PROCESS, nullptr, nullptr, &startup, &info_);
    const DWORD error = ::GetLastError();
    if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
    if (!started) throw std::runtime_error("CreateProcessW failed: " + std::to_string(error));
    ::CloseHandle(info_.hThread);
  }
  ~Started() {
    if (!wait_for_exit(0ms)) ::TerminateProcess(info_.hProcess, 99);
    ::CloseHandle(info_.hProcess);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  DWORD pid() const { return info_.dwProcessId; }
  HANDLE handle() const { return info_.hProcess; }
  // Its exit code once it ended within `timeout`.
  std::optional<DWORD> wait_for_exit(std::chrono::milliseconds timeout) const {
    if (::WaitForSingleObject(info_.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION info_{};
};

struct TrayWindowSearch {
  DWORD pid;
  HWND found = nullptr;
};

BOOL CALLBACK match_tray_window(HWND window, LPARAM search_address) {
  auto* search = reinterpret_cast<TrayWindowSearch*>(search_address);
  wchar_t name[64] = {};
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  if (pid == search->pid && ::GetClassNameW(window, name, 64) > 0 && std::wstring_view(name) == desktop::kTrayWindowClass) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// Stops or resumes every thread of a process: Windows' own way to stop one (SIGSTOP on Linux).
void set_suspended(HANDLE process, bool suspended) {
  using ProcessCall = LONG(NTAPI*)(HANDLE);
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto call = reinterpret_cast<ProcessCall>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, suspended ? "NtSuspendProcess" : "NtResumeProcess")));
  ASSERT_NE(call, nullptr);
  ASSERT_EQ(call(process), 0);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The status line of a plain GET of `url` ("http://127.0.0.1:PORT/?token=...").
std::string http_status_line(const std::string& url) {
  const auto host_start = url.find("//") + 2;
  const auto path_start = url.find('/', host_start);
  const std::string authority = url.substr(host_start, path_start - host_start);
  const auto colon = authority.find(':');
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address(authority.substr(0, colon)),
                  static_cast<unsigned short>(std::stoi(authority.substr(colon + 1)))});
  const std::string request =
      "GET " + url.substr(path_start) + " HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n";
  boost::asio::write(socket, boost::asio::buffer(request));
  boost::asio::streambuf reply;
  boost::asio::read_until(socket, reply, "\r\n");
  std::istream in(&reply);
  std::string status;
  std::getline(in, status);
  if (!status.empty() && status.back() == '\r') status.pop_back();
  return status;
}

// The program in a portable folder of its own (so its data folder, and with it
// the guard's names, belong to this test alone), with a recording stand-in for
// the browser first on PATH.
class DesktopProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(app_);
    std::filesystem::create_directories(bin_);
    place_program(beside_this_test(L"tallowmere.exe"), app_ / "tallowmere.exe");
    test::write_bytes(app_ / "tallowmere.portable", "");
    place_program(beside_this_test(L"browser_stand_in.exe"), bin_ / "msedge.exe");
    saved_path_ = environment(L"PATH");
    ::SetEnvironmentVariableW(L"PATH", (bin_.wstring() + L";" + saved_path_).c_str());
    ::SetEnvironmentVariableW(L"TALLOWMERE_TEST_BROWSER_RECORD", launches_file().c_str());
  }

  void TearDown() override {
    ::SetEnvironmentVariableW(L"PATH", saved_path_.c_str());
    ::SetEnvironmentVariableW(L"TALLOWMERE_TEST_BROWSER_RECORD", nullptr);
    ::SetEnvironmentVariableW(L"TALLOWMERE_TEST_BROWSER_STAY", nullptr);
  }

  static std::wstring environment(const wchar_t* name) {
    std::wstring value(32767, L'\0');
    value.resize(::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
    return value;
  }

  std::unique_ptr<Started> start(const wchar_t* program = L"tallowmere.exe", const std::wstring& arguments = L"",
                                 const std::optional<std::filesystem::path>& output = std::nullopt) {
    return std::make_unique<Started>(app_ / program, arguments, output);
  }

  std::filesystem::path launches_file() const { return scratch_ / "launches.txt"; }
  std::vector<std::string> launches() const { return lines_of(test::read_bytes(launches_file())); }

  // Waits until the stand-in browser was started `count` times in all.
  bool wait_for_launches(std::size_t count, std::chrono::milliseconds timeout = 60s) const {
    const auto until = Clock::now() + timeout;
    while (launches().size() < count) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  std::string log_text() const {
    std::string text;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(app_ / "data" / "logs", ec))
      text += test::read_bytes(entry.path());
    return text;
  }

  bool wait_for_log(std::string_view line, std::chrono::milliseconds timeout = 30s) const {
    const auto until = Clock::now() + timeout;
    while (log_text().find(line) == std::string::npos) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  static HWND tray_window(const Started& program) {
    TrayWindowSearch search{program.pid()};
    ::EnumWindows(&match_tray_window, reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  // The tray menu's "quit", as a click on it sends it.
  void quit_through_tray(const Started& program) {
    const HWND tray = tray_window(program);
    ASSERT_NE(tray, nullptr);
    ASSERT_TRUE(::PostMessageW(tray, WM_COMMAND, desktop::kTrayCommandQuit, 0));
    EXPECT_EQ(program.wait_for_exit(10s), std::optional<DWORD>(0));
  }

  test::ScratchFolder scratch_;
  std::filesystem::path app_ = scratch_.path() / "app";
  std::filesystem::path bin_ = scratch_.path() / "bin";
  std::wstring saved_path_;
};

TEST_F(DesktopProgram, AppWindowGetsTheLauncherAndProfileNeverTheTokenAndTheTrayQuits) {
  auto primary = start();
  ASSERT_TRUE(wait_for_launches(1)) << log_text();
  const std::string line = launches().front();
  EXPECT_EQ(line.find("token"), std::string::npos) << line;
  const std::string profile = "--user-data-dir=" + utf8_from_path(app_ / "data" / "webview");
  EXPECT_NE(line.find(profile), std::string::npos) << line;
  EXPECT_NE(line.find("--no-first-run"), std::string::npos) << line;

  // The launcher: a private file that sends the browser on to the page, which answers.
  const auto app_argument = line.find("--app=file:///");
  ASSERT_NE(app_argument, std::string::npos) << line;
  const auto url_start = app_argument + std::string_view("--app=file:///").size();
  std::string launcher = line.substr(url_start, line.find(' ', url_start) - url_start);
  for (char& c : launcher)
    if (c == '/') c = '\\';
  const std::string page = test::read_bytes(path_from_utf8(launcher));
  const auto address = page.find("http://127.0.0.1:");
  ASSERT_NE(address, std::string::npos) << page;
  const std::string url = page.substr(address, page.find('"', address) - address);
  EXPECT_NE(url.find("?token="), std::string::npos);
  // The token is taken (a cookie, and on to the page without it in the address); a wrong one is not.
  EXPECT_EQ(http_status_line(url), "HTTP/1.1 302 Found");
  EXPECT_EQ(http_status_line(url.substr(0, url.size() - 1) + (url.back() == '0' ? "1" : "0")), "HTTP/1.1 403 Forbidden");

  ASSERT_NE(tray_window(*primary), nullptr);
  EXPECT_EQ(log_text().find("tray icon not shown yet"), std::string::npos) << log_text();
  quit_through_tray(*primary);
  EXPECT_NE(log_text().find("quit requested"), std::string::npos) << log_text();
  EXPECT_FALSE(std::filesystem::exists(path_from_utf8(launcher)));
}

// Whether the notification area holds the program's icon: only an icon it holds can be changed.
bool tray_icon_shown(HWND tray) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = tray;
  data.uID = 1;
  return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

TEST_F(DesktopProgram, TheTrayIconComesBackWhenTheTaskbarStartsAgain) {
  auto primary = start();
  ASSERT_TRUE(wait_for_launches(1)) << log_text();
  const HWND tray = tray_window(*primary);
  ASSERT_NE(tray, nullptr);
  EXPECT_TRUE(tray_icon_shown(tray));
  // What a restarted Explorer knows: no icon, then its TaskbarCreated broadcast.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = tray;
  data.uID = 1;
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &data));
  EXPECT_FALSE(tray_icon_shown(tray));
  ::SendMessageW(tray, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(tray_icon_shown(tray));
  // Announced again while the icon is shown, it stays.
  ::SendMessageW(tray, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(tray_icon_shown(tray));
  quit_through_tray(*primary);
}

TEST_F(DesktopProgram, LaterCopiesHandOverAndEndWhileTheFirstShowsItsWindow) {
  auto primary = start();
  ASSERT_TRUE(wait_for_launches(1)) << log_text();

  const auto began = Clock::now();
  auto second = start();
  EXPECT_EQ(second->wait_for_exit(10s), std::optional<DWORD>(0));
  // Within 2 s of its own start; under Wine starting a process alone takes about 1.5 s.
  EXPECT_LT(Clock::now() - began, 4s);
  // The first copy's callback: the stand-in browser ended at once, so a new app window starts.
  EXPECT_TRUE(wait_for_launches(2, 10s)) << log_text();

  // Ten at once queue at the gate; each hands over and ends with code 0.
  std::vector<std::unique_ptr<Started>> later;
  for (int i = 0; i < 10; ++i) later.push_back(start());
  for (const auto& copy : later) EXPECT_EQ(copy->wait_for_exit(60s), std::optional<DWORD>(0));
  EXPECT_TRUE(wait_for_launches(12, 10s)) << launches().size();

  // A later `serve` prints the running copy's address and ends.
  auto serve = start(L"tallowmere.exe", L"serve --no-open", scratch_.path() / "serve.txt");
  EXPECT_EQ(serve->wait_for_exit(10s), std::optional<DWORD>(0));
  const std::string printed = test::read_bytes(scratch_.path() / "serve.txt");
  EXPECT_TRUE(printed.starts_with("Tallowmere UI: http://127.0.0.1:")) << printed;
  EXPECT_NE(printed.find("?token="), std::string::npos) << printed;
  EXPECT_EQ(primary->wait_for_exit(0ms), std::nullopt);
  quit_through_tray(*primary);
}

TEST_F(DesktopProgram, AnOpenAppWindowIsBroughtBackInsteadOfStartingAnother) {
  ::SetEnvironmentVariableW(L"TALLOWMERE_TEST_BROWSER_STAY", L"1");
  auto primary = start();
  ASSERT_TRUE(wait_for_launches(1)) << log_text();
  auto second = start();
  EXPECT_EQ(second->wait_for_exit(10s), std::optional<DWORD>(0));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(launches().size(), 1u);
  // The quit closes the app window too: its page would have nobody left to talk to.
  quit_through_tray(*primary);
  const auto until = Clock::now() + 10s;
  while (::FindWindowW(desktop::kBrowserWindowClass, desktop::kAppWindowTitle) != nullptr && Clock::now() < until)
    std::this_thread::sleep_for(50ms);
  const HWND left = ::FindWindowW(desktop::kBrowserWindowClass, desktop::kAppWindowTitle);
  EXPECT_EQ(left, nullptr) << log_text();
  // Later tests must not find it.
  if (left != nullptr) ::PostMessageW(left, WM_CLOSE, 0, 0);
}

TEST_F(DesktopProgram, AStoppedFirstCopyIsEndedAndReplaced) {
  auto primary = start();
  ASSERT_TRUE(wait_for_launches(1)) << log_text();
  set_suspended(primary->handle(), true);

  auto second = start();
  // No answer within the 5 s send time-out: the first copy is ended with code 1 and this one goes on.
  EXPECT_EQ(primary->wait_for_exit(30s), std::optional<DWORD>(1));
  ASSERT_TRUE(wait_for_launches(2, 30s)) << log_text();
  EXPECT_EQ(second->wait_for_exit(0ms), std::nullopt);
  const std::string log = log_text();
  EXPECT_NE(log.find("single-instance: primary unresponsive (WndProc and/or main ACK); taking over"), std::string::npos) << log;
  EXPECT_NE(log.find("single-instance: terminating hung/zombie primary pid " + std::to_string(primary->pid())),
            std::string::npos)
      << log;
  quit_through_tray(*second);
}

TEST_F(DesktopProgram, AFirstCopyUnderAnotherNameIsNeverEnded) {
  place_program(app_ / "tallowmere.exe", app_ / "other.exe");
  auto other = start(L"other.exe");
  ASSERT_TRUE(wait_for_launches(1)) << log_text();
  set_suspended(other->handle(), true);

  auto second = start();
  // It refuses to end the other program, waits 8 s for the instance mutex, and gives up with code 0.
  EXPECT_EQ(second->wait_for_exit(40s), std::optional<DWORD>(0));
  EXPECT_EQ(other->wait_for_exit(0ms), std::nullopt);
  const std::string log = log_text();
  EXPECT_NE(log.find("single-instance: refusing to terminate pid " + std::to_string(other->pid()) +
                     " (other.exe != tallowmere.exe)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("single-instance: could not acquire mutex after takeover attempt (258); exiting"),
            std::string::npos)
      << log;
  set_suspended(other->handle(), false);
  quit_through_tray(*other);
}

// AppsUseLightTheme as `wine reg add` (reg.exe) writes it, restored afterwards.
class AppsUseLightTheme : public ::testing::Test {
 protected:
  static constexpr wchar_t kKey[] = L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

  void TearDown() override {
    if (saved_)
      reg(L"add \"" + std::wstring(kKey) + L"\" /v AppsUseLightTheme /t REG_DWORD /d " + std::to_wstring(*saved_) + L" /f");
    else
      reg(L"delete \"" + std::wstring(kKey) + L"\" /v AppsUseLightTheme /f");
  }

  void SetUp() override {
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (::RegGetValueW(HKEY_CURRENT_USER, kKey + 5, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) ==
        ERROR_SUCCESS)
      saved_ = value;
  }

  static void reg(const std::wstring& arguments) {
    Started reg_exe(std::filesystem::path(L"C:\\windows\\system32\\reg.exe"), arguments);
    ASSERT_EQ(reg_exe.wait_for_exit(30s), std::optional<DWORD>(0));
  }

  void set(int value) {
    reg(L"add \"" + std::wstring(kKey) + L"\" /v AppsUseLightTheme /t REG_DWORD /d " + std::to_wstring(value) + L" /f");
  }

  std::optional<DWORD> saved_;
};

TEST_F(AppsUseLightTheme, SystemResolvesFromTheRegistryAtEachCall) {
  AppContext app;
  std::vector<ResolvedTheme> applied;
  app.set_window_theme = [&](ThemePreference, ResolvedTheme resolved) { applied.push_back(resolved); };
  Router router(app);
  for (const auto& [value, expected] : {std::pair{0, ResolvedTheme::dark}, std::pair{1, ResolvedTheme::light}}) {
    set(value);
    const auto reply = router.dispatch("apply_app_theme", R"({"preference":"system"})");
    EXPECT_EQ(reply.status, ReplyStatus::ok) << reply.value.dump();
    ASSERT_FALSE(applied.empty());
    EXPECT_EQ(applied.back(), expected) << "AppsUseLightTheme " << value;
  }
}

}  // namespace
}  // namespace tallowmere
