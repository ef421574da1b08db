// The desktop session on Windows: the colour scheme is watched in the
// registry (RegNotifyChangeKeyValue on the Personalize key), and the taskbar
// always hosts tray icons; there is no session bus.
#include <windows.h>

#include <future>
#include <memory>
#include <thread>

#include "platform/desktop_session.h"
#include "platform/platform.h"
#include "platform/win/handles.h"
#include "platform/win/personalize_key.h"
#include "util/threads.h"

namespace tallowmere::platform {
namespace {

class RegistryWatch final : public SessionWatch {
 public:
  RegistryWatch(HKEY key, OwnedHandle changed, OwnedHandle stop, std::function<void(bool)> on_change)
      : key_(key), changed_(std::move(changed)), stop_(std::move(stop)), on_change_(std::move(on_change)) {
    // Returns once the key is watched, so a change made right after is never missed.
    auto watching = std::make_shared<std::promise<void>>();
    auto started = watching->get_future();
    // Without its thread the watch reports nothing; the program goes on with the colours it has.
    auto thread = start_thread("colour-scheme", [this, watching] { watch(*watching); }, nullptr);
    if (!thread) return;
    thread_ = std::move(*thread);
    started.wait();
  }

  ~RegistryWatch() override {
    ::SetEvent(native(stop_));
    if (thread_.joinable()) thread_.join();
    ::RegCloseKey(key_);
  }

 private:
  // Reports only real changes: a write of the same value, or of another value of the key, is not one.
  // The registration belongs to this thread, which therefore lives as long as the watch.
  void watch(std::promise<void>& watching) {
    bool light = system_prefers_light();
    for (bool first = true;; first = false) {
      const LSTATUS status =
          ::RegNotifyChangeKeyValue(key_, FALSE, REG_NOTIFY_CHANGE_LAST_SET, native(changed_), TRUE);
      if (first) watching.set_value();
      if (status != ERROR_SUCCESS) return;
      const HANDLE events[] = {native(changed_), native(stop_)};
      if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) return;
      const bool now = system_prefers_light();
      if (now != light) on_change_(now);
      light = now;
    }
  }

  HKEY key_;
  OwnedHandle changed_;
  OwnedHandle stop_;
  std::function<void(bool)> on_change_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<SessionWatch> watch_colour_scheme(std::function<void(bool prefers_light)> on_change) {
  // The key exists wherever the user ever chose a colour; without it there is nothing to follow.
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kPersonalizeKey, 0, KEY_NOTIFY, &key) != ERROR_SUCCESS) return nullptr;
  OwnedHandle changed = own(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  OwnedHandle stop = own(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!is_open(changed) || !is_open(stop)) {
    ::RegCloseKey(key);
    return nullptr;
  }
  return std::make_unique<RegistryWatch>(key, std::move(changed), std::move(stop), std::move(on_change));
}

bool session_bus_available() { return false; }

// Explorer's notification area takes icons whenever it runs, and re-announces itself when it restarts.
bool tray_host_available() { return true; }

// Notices are shown by the tray icon's balloon, which belongs to the window program.
std::unique_ptr<DesktopNotifications> desktop_notifications(std::string, std::function<void()>) { return nullptr; }

}  // namespace tallowmere::platform
