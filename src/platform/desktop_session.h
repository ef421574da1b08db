#pragma once
// What the user's desktop session offers a windowed program beyond the window:
// live colour-scheme changes and a host for tray icons.

#include <functional>
#include <memory>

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

}  // namespace tallowmere::platform
