// The desktop's colour scheme through the settings portal.
#include <gio/gio.h>

#include "platform/platform.h"

namespace tallowmere::platform {

bool system_prefers_light() {
  if (!env("DBUS_SESSION_BUS_ADDRESS")) return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
      "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  // Read wraps the value in one more variant than ReadOne does.
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  while (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  bool light = false;
  if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) light = g_variant_get_uint32(value) == 2;
  if (value != nullptr) g_variant_unref(value);
  g_variant_unref(reply);
  return light;
}

}  // namespace tallowmere::platform
