// The desktop's colour scheme through the settings portal.
#include "platform/linux/session_bus.h"
#include "platform/platform.h"

namespace tallowmere::platform {

bool colour_scheme_is_light(GVariant* value) {
  // Read wraps the value in one more variant than ReadOne and the change signal do.
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  // 1 is dark, 2 light, 0 no preference (dark for us).
  const bool light = g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(inner) == 2;
  g_variant_unref(inner);
  return light;
}

bool system_prefers_light() {
  GVariant* reply = call_session_bus("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                     "org.freedesktop.portal.Settings", "Read",
                                     g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                                     G_VARIANT_TYPE("(v)"), 1000);
  if (reply == nullptr) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool light = colour_scheme_is_light(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return light;
}

}  // namespace tallowmere::platform
