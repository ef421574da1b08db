// The session's tray host and the settings portal's change signal.
#include "platform/desktop_session.h"

#include "platform/linux/session_bus.h"

namespace tallowmere::platform {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

class ColourSchemeWatch final : public SessionWatch {
 public:
  ColourSchemeWatch(GDBusConnection* bus, std::function<void(bool)> on_change)
      : bus_(bus), on_change_(std::move(on_change)) {
    id_ = g_dbus_connection_signal_subscribe(bus_, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings",
                                             "SettingChanged", "/org/freedesktop/portal/desktop",
                                             "org.freedesktop.appearance", G_DBUS_SIGNAL_FLAGS_NONE, &changed, this,
                                             nullptr);
  }
  ~ColourSchemeWatch() override {
    g_dbus_connection_signal_unsubscribe(bus_, id_);
    g_object_unref(bus_);
  }

 private:
  static void changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                      gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const char* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", nullptr, &key, &value);
    if (g_strcmp0(key, "color-scheme") == 0) static_cast<ColourSchemeWatch*>(self)->on_change_(colour_scheme_is_light(value));
    g_variant_unref(value);
  }

  GDBusConnection* bus_;
  std::function<void(bool)> on_change_;
  guint id_ = 0;
};

}  // namespace

std::unique_ptr<SessionWatch> watch_colour_scheme(std::function<void(bool prefers_light)> on_change) {
  GDBusConnection* bus = session_bus();
  if (bus == nullptr) return nullptr;
  return std::make_unique<ColourSchemeWatch>(bus, std::move(on_change));
}

bool session_bus_available() {
  GDBusConnection* bus = session_bus();
  if (bus == nullptr) return false;
  g_object_unref(bus);
  return true;
}

bool tray_host_available() {
  GVariant* reply = call_session_bus(kWatcherName, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                                     g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"),
                                     G_VARIANT_TYPE("(v)"), 1000);
  if (reply == nullptr) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

}  // namespace tallowmere::platform
