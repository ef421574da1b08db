#include "platform/linux/session_bus.h"

#include "platform/platform.h"

namespace tallowmere::platform {

GDBusConnection* session_bus() {
  if (!env("DBUS_SESSION_BUS_ADDRESS")) return nullptr;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  g_clear_error(&error);
  return bus;
}

GVariant* call_session_bus(const char* name, const char* path, const char* interface, const char* method,
                           GVariant* arguments, const GVariantType* reply_type, int timeout_ms) {
  GDBusConnection* bus = session_bus();
  if (bus == nullptr) {
    // A floating argument must still be consumed.
    g_variant_unref(g_variant_ref_sink(arguments));
    return nullptr;
  }
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, arguments, reply_type,
                                                G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &error);
  g_clear_error(&error);
  g_object_unref(bus);
  return reply;
}

}  // namespace tallowmere::platform
