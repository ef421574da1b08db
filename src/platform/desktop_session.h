#pragma once
// What the user's desktop session offers a windowed program beyond the window:
// live colour-scheme changes, a host for tray icons and a notification service.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/png.h"

namespace tallowmere::platform {

// Ends the watch when destroyed.
class SessionWatch {
 public:
  virtual ~SessionWatch() = default;
};

// Calls `on_change(prefers_light)` each time the desktop announces a new colour
// scheme, on the thread that runs the default event loop (the window's; on
// Windows the watch's own thread). Null when there is no session to watch.
std::unique_ptr<SessionWatch> watch_colour_scheme(std::function<void(bool prefers_light)> on_change);

// The user's session bus is known (DBUS_SESSION_BUS_ADDRESS): without it no tray
// host can ever be reached, and tray libraries would try to launch a bus of their own.
bool session_bus_available();

// A tray host is listening: the session bus has a StatusNotifierWatcher that
// reports a registered host. Without one a tray icon is shown nowhere.
bool tray_host_available();

// The desktop's notification service (the freedesktop Notifications service on
// the session bus). Windows has none here: its notices are the tray's balloons.
class DesktopNotifications {
 public:
  virtual ~DesktopNotifications() = default;
  // Shows one notification with `icon`, from any thread. Waits at most a short
  // time for the service; the error says why nothing was shown.
  virtual std::expected<void, std::string> show(const std::string& title, const std::string& body,
                                                const RgbaImage& icon) = 0;
};

// Null without a session bus (or on Windows). `on_click` runs on the thread of the
// default event loop (the window's) when the user clicks a notification shown here.
std::unique_ptr<DesktopNotifications> desktop_notifications(std::string app_name, std::function<void()> on_click);

}  // namespace tallowmere::platform
