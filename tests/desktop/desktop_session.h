#pragma once
// A desktop of the tests' own: an Xvfb display and a private D-Bus session bus,
// with a StatusNotifierWatcher and a settings portal the tests control.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "test_support.h"

namespace tallowmere::test {

// Xvfb and dbus-daemon as children; DISPLAY and DBUS_SESSION_BUS_ADDRESS point at them
// for this process and every program it starts. Lives as long as the test binary runs.
class DesktopSession {
 public:
  static DesktopSession& get();
  // Points DISPLAY and DBUS_SESSION_BUS_ADDRESS at this desktop again (a ScratchEnv clears the bus).
  void enter() const;
  const std::string& display() const { return display_; }
  const std::string& bus_address() const { return bus_address_; }

 private:
  DesktopSession();
  std::unique_ptr<ChildProcess> xvfb_;
  std::unique_ptr<ChildProcess> bus_;
  std::string display_;
  std::string bus_address_;
};

// One D-Bus object served from a thread of its own (own connection, own main
// context), so it answers while the test's thread blocks or runs GTK.
class FakeBusService {
 public:
  using MethodHandler = std::function<GVariant*(const std::string& sender, const std::string& method, GVariant* args)>;
  using PropertyGetter = std::function<GVariant*(const std::string& property)>;
  FakeBusService(const std::string& bus_name, const std::string& path, const std::string& introspection_xml,
                 MethodHandler on_method, PropertyGetter on_property);
  ~FakeBusService();
  // Emits a signal of the served interface from the service's own connection.
  void emit(const std::string& signal, GVariant* parameters);

 private:
  void run();
  std::string bus_name_, path_, xml_;
  MethodHandler on_method_;
  PropertyGetter on_property_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::string interface_;
  std::thread thread_;
  std::mutex mutex_;
  bool ready_ = false;
  std::condition_variable ready_changed_;
};

// The tray host's side: records each StatusNotifierItem that registers.
class FakeTrayWatcher {
 public:
  FakeTrayWatcher();
  struct Item {
    std::string bus_name;  // the registering connection
    std::string path;
  };
  // Waits until an item registered (up to `timeout`).
  std::optional<Item> wait_for_item(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Item> items_;
  std::unique_ptr<FakeBusService> service_;
};

// The settings portal's appearance setting, answered and signalled as the test says.
class FakePortal {
 public:
  explicit FakePortal(std::uint32_t colour_scheme);
  void change(std::uint32_t colour_scheme);

 private:
  std::atomic<std::uint32_t> scheme_;
  std::unique_ptr<FakeBusService> service_;
};

// The desktop's notification service (org.freedesktop.Notifications): records each
// Notify call and answers it with a new id; a click is its ActionInvoked signal.
class FakeNotificationService {
 public:
  FakeNotificationService();
  struct Call {
    std::uint32_t id = 0;  // the id answered
    std::string app_name, summary, body;
    std::vector<std::string> actions;  // identifier, label, identifier, label, ...
    std::string desktop_entry;
    std::int32_t image_width = 0, image_height = 0;  // of the "image-data" hint; 0 without one
  };
  std::vector<Call> calls() const;
  // Waits until `count` calls have come (up to `timeout`).
  bool wait_for_calls(std::size_t count, std::chrono::milliseconds timeout) const;
  // What the service says when the user clicks notification `id` (its "default" action).
  void click(std::uint32_t id);

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Call> calls_;
  std::unique_ptr<FakeBusService> service_;
};

// A call on the session bus from the test; the reply (to unref) or null with `error` set.
GVariant* call_bus(const std::string& name, const std::string& path, const std::string& interface,
                   const std::string& method, GVariant* args, std::string* error = nullptr);

// Where screenshots are kept as test artefacts.
std::filesystem::path screenshot_dir();

}  // namespace tallowmere::test
