// The hand-over channel on Windows, as the single-instance protocol names it:
// the first copy's zero-size window (class "-sic", title "-siw") takes
// WM_COPYDATA on a thread of its own, and its acknowledgement is the named
// manual-reset event "-sia". The reply text (the server's line) travels in a
// small named section "-sir", written before the event is set.
#include <windows.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "log/log.h"
#include "platform/instance.h"
#include "platform/platform.h"
#include "platform/win/handles.h"
#include "platform/win/process_user.h"
#include "platform/win/wait_ms.h"
#include "platform/win/wide.h"
#include "util/threads.h"

namespace tallowmere::platform {
namespace {

// The guard's own log target (app/instance/protocol.h), for the two reports only this layer can make.
constexpr std::string_view kLog = "tallowmere_lib::single_instance";

constexpr std::uint32_t kMaxMessageBytes = 16u << 20;
constexpr std::uint32_t kMaxReplyBytes = 64u << 10;
constexpr DWORD kReplySectionBytes = 4 + kMaxReplyBytes;

// The endpoint's name ends in the window title's suffix; the other objects share its stem.
struct Names {
  std::wstring window_class, title, ack_event, reply;
};

Names names_for(const std::string& endpoint) {
  std::string stem = endpoint;
  if (stem.ends_with("-siw")) stem.resize(stem.size() - 4);
  return {to_wide(stem + "-sic"), to_wide(stem + "-siw"), to_wide(stem + "-sia"), to_wide(stem + "-sir")};
}

// The first copy's event and reply section, shared with acknowledgements that may outlive the listener.
struct AckChannel {
  OwnedHandle event;
  OwnedHandle section;
  unsigned char* view = nullptr;

  ~AckChannel() {
    if (view != nullptr) ::UnmapViewOfFile(view);
  }
};

class WindowAck final : public InstanceAck {
 public:
  explicit WindowAck(std::shared_ptr<AckChannel> channel) : channel_(std::move(channel)) {}
  void send(std::string_view reply) override {
    if (channel_->view != nullptr) {
      const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(reply.size(), kMaxReplyBytes));
      std::memcpy(channel_->view, &size, 4);
      std::memcpy(channel_->view + 4, reply.data(), size);
    }
    if (is_open(channel_->event)) ::SetEvent(native(channel_->event));
  }

 private:
  std::shared_ptr<AckChannel> channel_;
};

struct WindowContext {
  InstanceListener::Handler handler;
  std::shared_ptr<AckChannel> channel;
};

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      return 0;
    }
    case WM_CLOSE:
      ::DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    case WM_COPYDATA: {
      auto* context = reinterpret_cast<WindowContext*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      // Answered at once whatever it holds; the handler only passes it on.
      if (context == nullptr || data == nullptr || data->dwData > UINT32_MAX || data->cbData > kMaxMessageBytes)
        return 1;
      InstanceMessage received{static_cast<std::uint32_t>(data->dwData), {}};
      if (data->cbData > 0 && data->lpData != nullptr)
        received.bytes.assign(static_cast<const char*>(data->lpData), data->cbData);
      // Nothing may unwind through the system's dispatch: what the handler throws is logged and ends
      // this one message (its sender gets no acknowledgement).
      run_reporting_failure(
          "single-instance hand-over",
          [&] { context->handler(std::move(received), std::make_unique<WindowAck>(context->channel)); }, nullptr);
      return 1;
    }
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

class WindowListener final : public InstanceListener {
 public:
  WindowListener(Names names, Handler handler) : names_(std::move(names)) {
    context_.handler = std::move(handler);
    context_.channel = std::make_shared<AckChannel>();
  }

  std::expected<void, std::string> open() {
    AckChannel& channel = *context_.channel;
    channel.event = own(::CreateEventW(nullptr, TRUE, FALSE, names_.ack_event.c_str()));
    // Without it later copies find no event and take over; this copy still runs.
    if (!is_open(channel.event)) log::warn(kLog, "single-instance: CreateEventW(ACK) failed ({})", ::GetLastError());
    channel.section = own(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kReplySectionBytes,
                                               names_.reply.c_str()));
    if (is_open(channel.section))
      channel.view = static_cast<unsigned char*>(::MapViewOfFile(native(channel.section), FILE_MAP_WRITE, 0, 0, 0));

    auto created = std::make_shared<std::promise<DWORD>>();
    auto result = created->get_future();
    auto thread = start_thread("single-instance", [this, created] { run(*created); }, nullptr);
    if (!thread) return std::unexpected(thread.error());
    thread_ = std::move(*thread);
    DWORD error = ERROR_SUCCESS;
    try {
      error = result.get();
    } catch (const std::future_error&) {
      // The thread failed before it made the window (logged there).
      error = ERROR_INVALID_WINDOW_HANDLE;
    }
    if (error != ERROR_SUCCESS) {
      thread_.join();
      return std::unexpected(fmt::format("CreateWindowExW: {}", error));
    }
    return {};
  }

  ~WindowListener() override {
    if (thread_.joinable()) {
      if (window_ != nullptr) ::PostMessageW(window_, WM_CLOSE, 0, 0);
      thread_.join();
    }
  }

 private:
  // The window belongs to the thread that made it: this thread makes it, runs its messages and ends with it.
  void run(std::promise<DWORD>& created) {
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = module;
    window_class.lpszClassName = names_.window_class.c_str();
    ::RegisterClassExW(&window_class);  // a second listener in one process finds it registered already
    const HWND window = ::CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
                                          names_.window_class.c_str(), names_.title.c_str(), 0, 0, 0, 0, 0, nullptr,
                                          nullptr, module, &context_);
    if (window == nullptr) {
      created.set_value(::GetLastError());
      return;
    }
    ::SetWindowLongPtrW(window, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    window_ = window;
    created.set_value(ERROR_SUCCESS);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }

  Names names_;
  WindowContext context_;
  std::atomic<HWND> window_{nullptr};
  std::thread thread_;
};

class WindowLink final : public InstanceLink {
 public:
  WindowLink(HWND window, DWORD pid, Names names) : window_(window), pid_(pid), names_(std::move(names)) {}

  std::int64_t peer_pid() const override { return pid_; }

  bool peer_is_this_user() const override {
    const OwnedHandle process = own(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid_));
    return is_open(process) && runs_as_this_user(native(process));
  }

  Sent send(const InstanceMessage& message, std::chrono::milliseconds timeout) override {
    // The window would ignore it.
    if (message.bytes.size() > kMaxMessageBytes) return Sent::refused;
    event_ = own(::OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, names_.ack_event.c_str()));
    if (!is_open(event_)) {
      // A window without its event can never acknowledge: the same as one that does not answer.
      log::warn(kLog, "single-instance: ACK event missing (err {}); treating primary as unhealthy", ::GetLastError());
      return Sent::not_received;
    }
    // Set by an earlier hand-over; only this copy's own acknowledgement may count.
    ::ResetEvent(native(event_));
    COPYDATASTRUCT data{};
    data.dwData = message.tag;
    data.cbData = static_cast<DWORD>(message.bytes.size());
    data.lpData = const_cast<char*>(message.bytes.data());
    // This copy was just started by the user and may bring a window forward; the first copy is about
    // to show its own, which Windows would otherwise only flash in the taskbar.
    ::AllowSetForegroundWindow(pid_);
    DWORD_PTR answer = 0;
    if (::SendMessageTimeoutW(window_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                              wait_ms(timeout), &answer) != 0)
      return Sent::received;
    // A window that is gone belongs to a copy that is ending; anything else (timed out, hung) did not answer.
    return ::GetLastError() == ERROR_INVALID_WINDOW_HANDLE ? Sent::refused : Sent::not_received;
  }

  Ack wait_for_ack(std::chrono::milliseconds timeout) override {
    if (!is_open(event_)) return Ack{};
    const DWORD result = ::WaitForSingleObject(native(event_), wait_ms(timeout));
    event_ = OwnedHandle();
    if (result == WAIT_TIMEOUT) return Ack{std::nullopt, true};
    if (result != WAIT_OBJECT_0) return Ack{};
    return Ack{read_reply(), false};
  }

 private:
  // Empty when the first copy has no reply section (it acknowledged all the same).
  std::string read_reply() const {
    const OwnedHandle section = own(::OpenFileMappingW(FILE_MAP_READ, FALSE, names_.reply.c_str()));
    if (!is_open(section)) return {};
    const auto* view = static_cast<const unsigned char*>(::MapViewOfFile(native(section), FILE_MAP_READ, 0, 0, 0));
    if (view == nullptr) return {};
    MEMORY_BASIC_INFORMATION region{};
    std::string reply;
    std::uint32_t size = 0;
    if (::VirtualQuery(view, &region, sizeof(region)) != 0 && region.RegionSize >= kReplySectionBytes) {
      std::memcpy(&size, view, 4);
      if (size <= kMaxReplyBytes) reply.assign(reinterpret_cast<const char*>(view) + 4, size);
    }
    ::UnmapViewOfFile(view);
    return reply;
  }

  HWND window_;
  DWORD pid_;
  Names names_;
  OwnedHandle event_;
};

}  // namespace

std::expected<std::unique_ptr<InstanceListener>, std::string> InstanceListener::start(const InstanceScope&,
                                                                                      const std::string& name,
                                                                                      Handler handler) {
  auto listener = std::make_unique<WindowListener>(names_for(name), std::move(handler));
  if (auto opened = listener->open(); !opened) return std::unexpected(opened.error());
  return listener;
}

std::expected<std::unique_ptr<InstanceLink>, std::string> InstanceLink::connect(const InstanceScope&,
                                                                                const std::string& name,
                                                                                std::chrono::milliseconds) {
  Names names = names_for(name);
  const HWND window = ::FindWindowW(names.window_class.c_str(), names.title.c_str());
  if (window == nullptr) return std::unexpected("no window " + name);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  return std::make_unique<WindowLink>(window, pid, std::move(names));
}

}  // namespace tallowmere::platform
