#include "desktop_session.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace tallowmere::test {

// A function-local static: the first call starts the X server and bus, every later call returns
// the same session, and if the constructor throws the next call tries again.
DesktopSession& DesktopSession::get() {
  static DesktopSession session;
  return session;
}

DesktopSession::DesktopSession() {
  // -displayfd picks a free display and names it on standard output.
  xvfb_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1400x900x24", "-nolisten", "tcp"});
  // Xvfb writes the chosen display number as one line on descriptor 1; a missing or empty line
  // within 20 s means it did not start.
  auto number = xvfb_->read_line(std::chrono::seconds(20));
  if (!number || number->empty()) throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
  display_ = ":" + *number;
  // A bus that starts no services on request: an accessibility bus launched for the window would
  // outlive the tests and keep their output open, so ctest would wait for it until its time-out.
  const auto config = std::filesystem::temp_directory_path() / ("tallowmere-test-bus-" + std::to_string(getpid()) + ".conf");
  // The policy lets any client send anywhere, own any name and eavesdrop, so the fake services can
  // claim their well-known names; it lists no service directories, so the bus launches nothing on
  // demand.
  write_text(config,
             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>\n"
             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
  // --print-address=1 makes the daemon write its address on standard output, read the same way as
  // the display number.
  bus_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      "/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"});
  auto address = bus_->read_line(std::chrono::seconds(20));
  std::filesystem::remove(config);  // read once the bus answers
  if (!address || address->empty()) throw std::runtime_error("dbus-daemon did not start");
  bus_address_ = *address;
  // Runs here too, so merely building the session through get() leaves the environment pointing at
  // it.
  enter();
  // No accessibility bus of its own for every GTK program the tests start.
  setenv("NO_AT_BRIDGE", "1", 1);
}

// Overwrites any inherited display and bus address, and drops WAYLAND_DISPLAY so GTK programs
// started afterwards draw on the X server.
void DesktopSession::enter() const {
  setenv("DISPLAY", display_.c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", bus_address_.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
}

FakeBusService::FakeBusService(const std::string& bus_name, const std::string& path, const std::string& xml,
                               MethodHandler on_method, PropertyGetter on_property)
    : bus_name_(bus_name), path_(path), xml_(xml), on_method_(std::move(on_method)), on_property_(std::move(on_property)) {
  // Called first so the bus exists and the environment is set before the thread reads its address.
  DesktopSession::get();
  thread_ = std::thread([this] { run(); });
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wake-ups and a run() that sets ready_ before this wait begins; a
  // null connection then means run() could not connect or parse the XML.
  ready_changed_.wait(lock, [this] { return ready_; });
  if (connection_ == nullptr) throw std::runtime_error("cannot serve " + bus_name);
}

// context_ and loop_ are set before ready_, which the constructor waited for; the quit runs on the
// service's own context, and join waits for run() to close the connection and free the context.
FakeBusService::~FakeBusService() {
  g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }, loop_);
  thread_.join();
}

// No destination is given, so the signal goes to every subscriber; the flush means it has left
// this process when emit returns.
void FakeBusService::emit(const std::string& signal, GVariant* parameters) {
  g_dbus_connection_emit_signal(connection_, nullptr, path_.c_str(), interface_.c_str(), signal.c_str(), parameters,
                                nullptr);
  g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
}

// Runs on the service thread; the context is made thread-default before connecting so the
// connection's callbacks, the registered object's method calls among them, are dispatched by this
// thread's loop.
void FakeBusService::run() {
  context_ = g_main_context_new();
  g_main_context_push_thread_default(context_);
  loop_ = g_main_loop_new(context_, FALSE);
  // A connection of its own rather than the shared one; the message-bus flag makes it register
  // with the bus so it can own names.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      DesktopSession::get().bus_address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml_.c_str(), nullptr);
  if (connection != nullptr && node != nullptr) {
    // Only the first interface of the XML is served; each of the three fake services describes
    // one.
    interface_ = node->interfaces[0]->name;
    // Captureless lambdas convert to the C function pointers the vtable needs; this reaches them
    // as user data, and the null entry means properties cannot be set.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char* sender, const char*, const char*, const char* method, GVariant* args,
           GDBusMethodInvocation* invocation, gpointer self) {
          GVariant* reply = static_cast<FakeBusService*>(self)->on_method_(sender, method, args);
          // The handler's value becomes the reply; a null one, returned for methods without
          // output, answers with an empty reply.
          g_dbus_method_invocation_return_value(invocation, reply);
        },
        [](GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
           gpointer self) -> GVariant* { return static_cast<FakeBusService*>(self)->on_property_(property); },
        nullptr,
        {}};
    g_dbus_connection_register_object(connection, path_.c_str(), node->interfaces[0], &vtable, this, nullptr, nullptr);
    // The name is asked for only after the object is registered, so a caller that finds the name
    // finds the object too.
    GVariant* owned = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", bus_name_.c_str(), 4u /* do not queue */),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (owned != nullptr) g_variant_unref(owned);
  }
  if (node != nullptr) g_dbus_node_info_unref(node);
  {
    // Connection and ready flag are published together under the mutex the constructor waits on.
    std::lock_guard lock(mutex_);
    connection_ = connection;
    ready_ = true;
  }
  ready_changed_.notify_all();
  // The loop runs until the destructor's quit; without a connection nothing runs and the thread
  // ends at once.
  if (connection != nullptr) g_main_loop_run(loop_);
  if (connection != nullptr) {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
  // Torn down in reverse order of set-up: the context is popped before its last reference is
  // dropped.
  g_main_loop_unref(loop_);
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

// Lets a program register a tray item: the property getter reports a host as registered and each
// registration is recorded.
FakeTrayWatcher::FakeTrayWatcher() {
  const char* xml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
      <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
      <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
      <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
      <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
      <property name="ProtocolVersion" type="i" access="read"/>
      <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
      <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
      <signal name="StatusNotifierHostRegistered"/>
    </interface></node>)";
  service_ = std::make_unique<FakeBusService>(
      "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", xml,
      [this](const std::string& sender, const std::string& method, GVariant* args) -> GVariant* {
        if (method == "RegisterStatusNotifierItem") {
          const char* service = nullptr;
          g_variant_get(args, "(&s)", &service);
          // An item names either its bus name or its object path on the sender's connection.
          Item item{sender, service[0] == '/' ? service : "/StatusNotifierItem"};
          // A name not starting with '/' becomes the item's bus_name, and its path is then
          // /StatusNotifierItem.
          if (service[0] != '/') item.bus_name = service;
          std::lock_guard lock(mutex_);
          items_.push_back(item);
          changed_.notify_all();
        }
        // Both methods have no output, so every call gets an empty reply.
        return nullptr;
      },
      [](const std::string& property) -> GVariant* {
        if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (property == "ProtocolVersion") return g_variant_new_int32(0);
        // Any other property, RegisteredStatusNotifierItems here, reads as an empty list whatever
        // has registered.
        return g_variant_new_strv(nullptr, 0);
      });
}

// Waits for a first registration and returns the latest one; items stay recorded, so a later call
// returns at once.
std::optional<FakeTrayWatcher::Item> FakeTrayWatcher::wait_for_item(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [this] { return !items_.empty(); })) return std::nullopt;
  return items_.back();
}

// scheme_ is read by the service thread while the test thread may change it, hence its atomic
// load.
FakePortal::FakePortal(std::uint32_t colour_scheme) : scheme_(colour_scheme) {
  const char* xml = R"(<node><interface name="org.freedesktop.portal.Settings">
      <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
      <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
      <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
      <property name="version" type="u" access="read"/>
    </interface></node>)";
  service_ = std::make_unique<FakeBusService>(
      "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", xml,
      [this](const std::string&, const std::string& method, GVariant*) -> GVariant* {
        GVariant* value = g_variant_new_uint32(scheme_.load());
        // Read wraps the value in one more variant than ReadOne, as the real portal does.
        if (method == "Read") value = g_variant_new_variant(value);
        return g_variant_new("(v)", value);
      },
      [](const std::string&) -> GVariant* { return g_variant_new_uint32(2); });
}

// Stores the new scheme before emitting, so a program that reads the setting on hearing
// SettingChanged gets the new value.
void FakePortal::change(std::uint32_t colour_scheme) {
  scheme_ = colour_scheme;
  service_->emit("SettingChanged", g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                                 g_variant_new_uint32(colour_scheme)));
}

// Records each Notify call's app name, summary, body, action keys, desktop-entry hint and image
// size, and numbers them 1, 2, 3 in arrival order as their ids.
FakeNotificationService::FakeNotificationService() {
  const char* xml = R"(<node><interface name="org.freedesktop.Notifications">
      <method name="Notify">
        <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
        <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
        <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
      </method>
      <method name="CloseNotification"><arg type="u" direction="in"/></method>
      <method name="GetCapabilities"><arg type="as" direction="out"/></method>
      <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
      <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    </interface></node>)";
  service_ = std::make_unique<FakeBusService>(
      "org.freedesktop.Notifications", "/org/freedesktop/Notifications", xml,
      [this](const std::string&, const std::string& method, GVariant* args) -> GVariant* {
        // Advertising actions lets a caller attach a default action that click() can later invoke.
        if (method == "GetCapabilities") {
          const char* capabilities[] = {"actions", "body", nullptr};
          return g_variant_new("(^as)", capabilities);
        }
        // CloseNotification gets an empty reply and is not recorded.
        if (method != "Notify") return nullptr;
        Call call;
        const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        GVariant* actions = nullptr;
        GVariant* hints = nullptr;
        std::uint32_t replaces = 0;
        std::int32_t timeout = 0;
        // & borrows the strings from args, so they are copied into call before args goes away; @
        // takes new references to the action list and hints, released below.
        g_variant_get(args, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
        call.app_name = app;
        call.summary = summary;
        call.body = body;
        // Actions come as key and label pairs in one flat list, so actions[0] is the first key.
        for (gsize i = 0; i < g_variant_n_children(actions); ++i) {
          GVariant* action = g_variant_get_child_value(actions, i);
          call.actions.emplace_back(g_variant_get_string(action, nullptr));
          g_variant_unref(action);
        }
        const char* entry = nullptr;
        if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) call.desktop_entry = entry;
        // Only the image's width and height are kept; a hint of another type looks up as null and
        // is ignored.
        if (GVariant* image = g_variant_lookup_value(hints, "image-data", G_VARIANT_TYPE("(iiibiiay)"))) {
          g_variant_get(image, "(iiibii@ay)", &call.image_width, &call.image_height, nullptr, nullptr, nullptr, nullptr,
                        nullptr);
          g_variant_unref(image);
        }
        g_variant_unref(actions);
        g_variant_unref(hints);
        std::lock_guard lock(mutex_);
        // The id comes from the count under the same lock as the append, so two calls never share
        // one.
        call.id = static_cast<std::uint32_t>(calls_.size() + 1);
        calls_.push_back(call);
        changed_.notify_all();
        return g_variant_new("(u)", call.id);
      },
      [](const std::string&) -> GVariant* { return nullptr; });
}

// A copy taken under the lock, so the caller can read it while the service thread appends.
std::vector<FakeNotificationService::Call> FakeNotificationService::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Calls recorded before the wait count too; false when fewer than count arrive within the
// time-out.
bool FakeNotificationService::wait_for_calls(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

// The id must be one returned from Notify, since the program matches the signal to its
// notification by id.
void FakeNotificationService::click(std::uint32_t id) {
  service_->emit("ActionInvoked", g_variant_new("(us)", id, "default"));
}

// A synchronous call from the caller's thread with a 5 s time-out; returns the reply, or null with
// the error text put in *error when error is given.
GVariant* call_bus(const std::string& name, const std::string& path, const std::string& interface,
                   const std::string& method, GVariant* args, std::string* error) {
  // The shared session connection uses DBUS_SESSION_BUS_ADDRESS, so the session must have set it
  // before the first call; the unref below drops only this reference.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GError* failure = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), interface.c_str(), method.c_str(),
                                                args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failure);
  if (failure != nullptr && error != nullptr) *error = failure->message;
  g_clear_error(&failure);
  g_object_unref(bus);
  return reply;
}

// Creates the directory named by the TALLOWMERE_SCREENSHOT_DIR macro when it is missing and
// returns it.
std::filesystem::path screenshot_dir() {
  std::filesystem::path dir = TALLOWMERE_SCREENSHOT_DIR;
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace tallowmere::test
