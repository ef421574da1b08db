// The Windows side of the single-instance guard (named mutexes, the message
// window, WM_COPYDATA, the acknowledgement event, the other process) and the
// colour scheme in the registry. Runs under Wine (scripts/wine-run) and on Windows.
//
// For the Windows test program: the message window needs a display under Wine
// (TALLOWMERE_WINE_XVFB=1; without one CreateWindowExW fails with 1400), and
// the portable suites of the same libraries run there too: sha256_test,
// parallel_test, png_test, url_test, http_client_test with http_receiver.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/desktop_session.h"
#include "platform/instance.h"
#include "platform/platform.h"
#include "scratch_folder.h"
#include "util/threads.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;
using platform::InstanceAck;
using platform::InstanceLink;
using platform::InstanceListener;
using platform::InstanceMessage;
using platform::NamedLock;

// Lower-cases ASCII letters only and leaves every other byte, including UTF-8, as it is. The tests
// use it to compare executable names regardless of case.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Names of this test run alone, so runs side by side never meet.
std::string unique_prefix() { return "com.temk.tallowmere-test-" + platform::random_hex(6); }

// Throws instead of asserting, because gtest's ASSERT macros only work in functions returning
// void. The exception fails the test with the scope's error.
platform::InstanceScope scope() {
  auto opened = platform::InstanceScope::open(platform::temp_dir());
  if (!opened) throw std::runtime_error(opened.error());
  return std::move(*opened);
}

TEST(WindowsNamedLock, OneHolderAtATimeWithThePartsWaitResult) {
  const auto names = scope();
  const std::string name = unique_prefix() + "-sim";
  // A wait of 0 ms tries the lock exactly once.
  auto first = NamedLock::acquire(names, name, 0ms);
  ASSERT_TRUE(first) << first.error().detail;

  auto second = NamedLock::acquire(names, name, 0ms);
  // With the first holder still alive, an immediate second try must fail and report a timeout, not
  // some other error.
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().timed_out);
  EXPECT_EQ(second.error().detail, "258");  // WAIT_TIMEOUT, as the log lines give it

  // Given up on another thread than the one that took it: the next waiter gets it all the same.
  std::thread([held = std::move(*first)]() mutable { NamedLock dropped = std::move(held); }).join();
  auto third = NamedLock::acquire(names, name, 5000ms);
  EXPECT_TRUE(third) << (third ? "" : third.error().detail);
}

TEST(WindowsNamedLock, AWaiterGetsTheLockWhenItsHolderLetsGo) {
  const auto names = scope();
  const std::string name = unique_prefix() + "-sin";
  auto holder = NamedLock::acquire(names, name, 0ms);
  ASSERT_TRUE(holder);
  // The waiter starts with an 8 s limit. The 100 ms sleep lets it begin waiting before the
  // holder's lock is moved into a temporary whose destructor releases it.
  auto waiter = std::async(std::launch::async, [&] { return NamedLock::acquire(names, name, 8000ms).has_value(); });
  std::this_thread::sleep_for(100ms);
  { NamedLock released = std::move(*holder); }
  EXPECT_TRUE(waiter.get());
}

// Takes messages as the first copy does: records them, and acknowledges when told to.
struct Recorder {
  // Guards messages and reply, since the handler runs on the listener's thread while the test
  // reads these on its own.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<InstanceMessage> messages;
  std::string reply = "Tallowmere UI: http://127.0.0.1:1/";
  // When false, the ack is dropped unsent at the end of the handler, so the sender's wait for it
  // runs out.
  bool acknowledge = true;

  InstanceListener::Handler handler() {
    return [this](InstanceMessage message, std::unique_ptr<InstanceAck> ack) {
      std::lock_guard lock(mutex);
      messages.push_back(std::move(message));
      // From another thread, as the host's main thread would.
      if (acknowledge) {
        // Moving the ack into a shared_ptr lets the detached thread's lambda own it while the
        // lambda itself stays copyable.
        std::shared_ptr<InstanceAck> shared(std::move(ack));
        // The reply is copied into the lambda while the lock is held, so the acknowledging thread
        // never reads the Recorder.
        ASSERT_TRUE(start_detached_thread("test-ack", [shared, text = reply] { shared->send(text); }, nullptr));
      }
      arrived.notify_all();
    };
  }
};

TEST(WindowsInstanceWindow, HandOverRoundTripWithAcknowledgementAndReply) {
  const auto names = scope();
  const std::string prefix = unique_prefix();
  Recorder recorder;
  auto listener = InstanceListener::start(names, prefix + "-siw", recorder.handler());
  ASSERT_TRUE(listener) << listener.error();

  // The guard's message window: found by its class and title.
  const auto wide = [](const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); };
  // The window class is prefix + "-sic" and the title is prefix + "-siw". wide widens each char,
  // which is only right for ASCII names such as these.
  EXPECT_NE(::FindWindowW(wide(prefix + "-sic").c_str(), wide(prefix + "-siw").c_str()), nullptr);

  for (int round = 0; round < 2; ++round) {  // the second proves the event was reset in between
    auto link = InstanceLink::connect(names, prefix + "-siw", 5000ms);
    ASSERT_TRUE(link) << link.error();
    // Both ends are this process, so the peer is this process's own id and user.
    EXPECT_EQ((*link)->peer_pid(), platform::current_process_id());
    EXPECT_TRUE((*link)->peer_is_this_user());
    // The fields are '|'-separated, and a NUL byte is appended as part of the string. The check
    // below expects that NUL to arrive intact.
    const std::string payload = std::string("C:\\work|tallowmere.exe|--a|b") + '\0';
    // received means the listener took the message, and it is sent before any wait for the
    // acknowledgement.
    ASSERT_EQ((*link)->send(InstanceMessage{1542, payload}, 5000ms), InstanceLink::Sent::received);
    const auto ack = (*link)->wait_for_ack(5000ms);
    ASSERT_TRUE(ack.reply.has_value()) << "round " << round;
    EXPECT_EQ(*ack.reply, recorder.reply);
  }
  std::lock_guard lock(recorder.mutex);
  ASSERT_EQ(recorder.messages.size(), 2u);
  EXPECT_EQ(recorder.messages[0].tag, 1542u);
  EXPECT_EQ(recorder.messages[0].bytes, std::string("C:\\work|tallowmere.exe|--a|b") + '\0');
}

TEST(WindowsInstanceWindow, NoAcknowledgementTimesOutAndOtherTagsArriveAsSent) {
  const auto names = scope();
  const std::string prefix = unique_prefix();
  Recorder recorder;
  recorder.acknowledge = false;
  auto listener = InstanceListener::start(names, prefix + "-siw", recorder.handler());
  ASSERT_TRUE(listener) << listener.error();
  auto link = InstanceLink::connect(names, prefix + "-siw", 5000ms);
  ASSERT_TRUE(link) << link.error();
  ASSERT_EQ((*link)->send(InstanceMessage{7, "x"}, 5000ms), InstanceLink::Sent::received);
  // A short 300 ms wait is enough here, because the recorder never acknowledges.
  const auto ack = (*link)->wait_for_ack(300ms);
  EXPECT_FALSE(ack.reply.has_value());
  EXPECT_TRUE(ack.timed_out);
  std::lock_guard lock(recorder.mutex);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].tag, 7u);
}

TEST(WindowsInstanceWindow, NobodyListensOnceTheListenerIsGone) {
  const auto names = scope();
  const std::string prefix = unique_prefix();
  Recorder recorder;
  auto listener = InstanceListener::start(names, prefix + "-siw", recorder.handler());
  ASSERT_TRUE(listener) << listener.error();
  // Destroying the listener takes its window away, so connecting must fail within the 1 s given.
  listener->reset();
  EXPECT_FALSE(InstanceLink::connect(names, prefix + "-siw", 1000ms));
}

// A process that waits for its standard input, which this test never writes.
struct WaitingChild {
  // Stays zeroed if the pipe or the process cannot be made. Both the destructor and the test check
  // hProcess against null.
  PROCESS_INFORMATION info{};
  HANDLE input_write = nullptr;

  WaitingChild() {
    // The pipe handles are inheritable so the child gets the read end as its standard input.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE input_read = nullptr;
    // On failure, returns with info still empty. Otherwise the write end is then kept from the
    // child and held open here, so cmd's input never ends and never delivers anything.
    if (!::CreatePipe(&input_read, &input_write, &inherit, 0)) return;
    ::SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_read;
    // /k keeps cmd running and reading its input. The command sits in a writable wstring because
    // CreateProcessW may modify the command line buffer.
    std::wstring command = L"cmd.exe /q /k";
    // Handles are inherited (TRUE) so the read end reaches the child. DETACHED_PROCESS starts it
    // without a console.
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr,
                          &startup, &info))
      info = {};
    ::CloseHandle(input_read);
  }
  // Ends the child even when a test failed before terminating it, then closes both process handles
  // and the pipe's write end.
  ~WaitingChild() {
    if (info.hProcess != nullptr) {
      ::TerminateProcess(info.hProcess, 0);
      ::CloseHandle(info.hProcess);
      ::CloseHandle(info.hThread);
    }
    if (input_write != nullptr) ::CloseHandle(input_write);
  }
};

TEST(WindowsOtherProcess, ChecksItsImageAndUserThenEndsItWithCodeOne) {
  WaitingChild child;
  ASSERT_NE(child.info.hProcess, nullptr);
  auto other = platform::OtherProcess::open(child.info.dwProcessId);
  ASSERT_TRUE(other) << other.error();
  const auto image = (*other)->executable();
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(lower(image->filename().string()), "cmd.exe");
  EXPECT_TRUE((*other)->runs_as_this_user());
  // A 50 ms wait must time out while cmd is still waiting on its input.
  EXPECT_FALSE((*other)->wait_for_exit(50ms));
  ASSERT_TRUE((*other)->terminate());
  EXPECT_TRUE((*other)->wait_for_exit(8000ms));
  DWORD code = 0;
  ASSERT_TRUE(::GetExitCodeProcess(child.info.hProcess, &code));
  // The expected exit code is 1, the one terminate is meant to end a process with.
  EXPECT_EQ(code, 1u);
}

// Opening this very process must report the same executable file as executable_path.
TEST(WindowsOtherProcess, ThisProcessAndItsCommandLine) {
  auto self = platform::OtherProcess::open(platform::current_process_id());
  ASSERT_TRUE(self) << self.error();
  const auto image = (*self)->executable();
  ASSERT_TRUE(image) << image.error();
  const auto own = platform::executable_path();
  ASSERT_TRUE(own);
  EXPECT_EQ(image->filename(), own->filename());
  const auto args = platform::command_line();
  ASSERT_FALSE(args.empty());
  // Lower-cased on both sides, since args[0] may spell the name in different case or with a path
  // in front.
  EXPECT_TRUE(lower(args[0]).ends_with(lower(own->filename().string())))
      << args[0];
  // Process id 0 cannot be opened.
  EXPECT_FALSE(platform::OtherProcess::open(0));
}

// AppsUseLightTheme lives under this key in the current user's hive.
constexpr wchar_t kPersonalize[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// The user's AppsUseLightTheme for one test, put back afterwards.
class AppsThemeValue {
 public:
  // Creates or opens the key and notes the current value's type and data, so the destructor can
  // put it back.
  AppsThemeValue() {
    ::RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalize, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    // Only a value of exactly 4 bytes counts as had_. Any other value, or none, is deleted again
    // in the destructor.
    DWORD size = sizeof(saved_);
    had_ = ::RegQueryValueExW(key_, L"AppsUseLightTheme", nullptr, &saved_type_, reinterpret_cast<BYTE*>(&saved_),
                              &size) == ERROR_SUCCESS &&
           size == sizeof(saved_);
  }
  // Restores the saved type and data, or removes the value when none was saved, then closes the
  // key.
  ~AppsThemeValue() {
    if (had_)
      ::RegSetValueExW(key_, L"AppsUseLightTheme", 0, saved_type_, reinterpret_cast<const BYTE*>(&saved_), sizeof(saved_));
    else
      ::RegDeleteValueW(key_, L"AppsUseLightTheme");
    ::RegCloseKey(key_);
  }
  // Writes any type and bytes, so the test can store values that are not REG_DWORD.
  void set(DWORD type, const void* data, DWORD size) {
    ::RegSetValueExW(key_, L"AppsUseLightTheme", 0, type, static_cast<const BYTE*>(data), size);
  }
  void set_number(DWORD value) { set(REG_DWORD, &value, sizeof(value)); }
  void remove() { ::RegDeleteValueW(key_, L"AppsUseLightTheme"); }

 private:
  HKEY key_ = nullptr;
  bool had_ = false;
  DWORD saved_type_ = REG_DWORD;
  DWORD saved_ = 0;
};

// The expected results show that only the number 1 is light, whether stored as REG_DWORD or as
// big-endian 0,0,0,1. The text "1", an 8-byte REG_QWORD and a missing value are all dark.
TEST(WindowsColourScheme, AppsUseLightThemeDecidesAndAnythingElseIsDark) {
  AppsThemeValue value;
  value.set_number(1);
  EXPECT_TRUE(platform::system_prefers_light());
  value.set_number(0);
  EXPECT_FALSE(platform::system_prefers_light());
  const BYTE big_endian_one[] = {0, 0, 0, 1};
  value.set(REG_DWORD_BIG_ENDIAN, big_endian_one, 4);
  EXPECT_TRUE(platform::system_prefers_light());
  const wchar_t text[] = L"1";
  value.set(REG_SZ, text, sizeof(text));
  EXPECT_FALSE(platform::system_prefers_light());
  // These eight bytes read as 1 in their low half, yet a REG_QWORD still counts as dark.
  const BYTE eight[] = {1, 0, 0, 0, 0, 0, 0, 0};
  value.set(REG_QWORD, eight, 8);
  EXPECT_FALSE(platform::system_prefers_light());
  value.remove();
  EXPECT_FALSE(platform::system_prefers_light());
}

TEST(WindowsColourScheme, WatchReportsAChangeOfTheValue) {
  AppsThemeValue value;
  value.set_number(0);
  std::promise<bool> changed;
  auto reported = changed.get_future();
  std::once_flag once;
  // call_once is used because the callback may fire more than once, and a second set_value on the
  // promise would throw.
  auto watch = platform::watch_colour_scheme([&](bool light) { std::call_once(once, [&] { changed.set_value(light); }); });
  ASSERT_NE(watch, nullptr);
  value.set_number(1);
  // The change from 0 to 1 must be reported within 5 s.
  ASSERT_EQ(reported.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(reported.get());
  // The watch is ended before the promise and flag it refers to go out of scope.
  watch.reset();
  // On Windows no session bus is reported, while a tray host always is.
  EXPECT_FALSE(platform::session_bus_available());
  EXPECT_TRUE(platform::tray_host_available());
}

}  // namespace
}  // namespace tallowmere
