#pragma once
// The user's D-Bus session, when there is one.

#include <gio/gio.h>

namespace tallowmere::platform {

// A new reference to the session bus, or null. Without DBUS_SESSION_BUS_ADDRESS
// GIO would try to launch a bus of its own, which we never want.
GDBusConnection* session_bus();

// Calls `method` and returns its reply (to unref), or null on any failure.
GVariant* call_session_bus(const char* name, const char* path, const char* interface, const char* method,
                           GVariant* arguments, const GVariantType* reply_type, int timeout_ms);

// The settings portal's color-scheme value, however many variants wrap it: light
// only for 2; anything else, "no preference" included, counts as dark.
bool colour_scheme_is_light(GVariant* value);

}  // namespace tallowmere::platform
