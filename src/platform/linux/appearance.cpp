// The desktop's colour scheme through the settings portal.
#include "platform/linux/session_bus.h"
#include "platform/platform.h"

namespace tallowmere::platform {

bool system_prefers_light() {
  GVariant* reply = call_session_bus("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                     "org.freedesktop.portal.Settings", "Read",
                                     g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                                     G_VARIANT_TYPE("(v)"), 1000);
  if (reply == nullptr) return false;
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
