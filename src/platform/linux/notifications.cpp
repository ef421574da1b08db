// Desktop notifications through the freedesktop Notifications service on the
// session bus: Notify with a "default" action, whose ActionInvoked signal is
// the user's click on the notification.
#include <mutex>
#include <set>

#include "platform/desktop_session.h"
#include "platform/linux/session_bus.h"

namespace tallowmere::platform {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kDesktopEntry = "com.temk.tallowmere";
// A caller such as the alert engine waits no longer than this for the service.
constexpr int kNotifyTimeoutMs = 2000;

// The "image-data" hint: width, height, row stride, alpha, bits per sample, channels, pixels.
GVariant* image_hint(const RgbaImage& icon) {
  return g_variant_new("(iiibii@ay)", static_cast<gint32>(icon.width), static_cast<gint32>(icon.height),
                       static_cast<gint32>(icon.width * 4), TRUE, 8, 4,
                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon.pixels.data(), icon.pixels.size(), 1));
}

class BusNotifications final : public DesktopNotifications {
 public:
  BusNotifications(GDBusConnection* bus, std::string app_name, std::function<void()> on_click)
      : bus_(bus), app_name_(std::move(app_name)), on_click_(std::move(on_click)) {
    invoked_ = g_dbus_connection_signal_subscribe(bus_, kService, kService, "ActionInvoked", kPath, nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, &action_invoked, this, nullptr);
    closed_ = g_dbus_connection_signal_subscribe(bus_, kService, kService, "NotificationClosed", kPath, nullptr,
                                                 G_DBUS_SIGNAL_FLAGS_NONE, &notification_closed, this, nullptr);
  }

  ~BusNotifications() override {
    g_dbus_connection_signal_unsubscribe(bus_, invoked_);
    g_dbus_connection_signal_unsubscribe(bus_, closed_);
    g_object_unref(bus_);
  }

  std::expected<void, std::string> show(const std::string& title, const std::string& body,
                                        const RgbaImage& icon) override {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // The click on the notification itself; services that show it as a button show this label.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", app_name_.c_str());
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kDesktopEntry));
    if (icon.width > 0 && icon.pixels.size() == std::size_t{icon.width} * icon.height * 4)
      g_variant_builder_add(&hints, "{sv}", "image-data", image_hint(icon));

    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, kService, kPath, kService, "Notify",
        g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, "", title.c_str(), body.c_str(), &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, nullptr, &error);
    if (reply == nullptr) {
      std::string text = error != nullptr ? error->message : "no answer";
      g_clear_error(&error);
      return std::unexpected(std::move(text));
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    std::lock_guard lock(mutex_);
    shown_.insert(id);
    return {};
  }

 private:
  // Signals of every client's notifications reach us: only our own count.
  bool ours(guint32 id) {
    std::lock_guard lock(mutex_);
    return shown_.contains(id);
  }

  static void action_invoked(GDBusConnection*, const char*, const char*, const char*, const char*,
                             GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    guint32 id = 0;
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto* self = static_cast<BusNotifications*>(data);
    if (g_strcmp0(action, "default") == 0 && self->ours(id)) self->on_click_();
  }

  static void notification_closed(GDBusConnection*, const char*, const char*, const char*, const char*,
                                  GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
    guint32 id = 0;
    g_variant_get(parameters, "(uu)", &id, nullptr);
    auto* self = static_cast<BusNotifications*>(data);
    std::lock_guard lock(self->mutex_);
    self->shown_.erase(id);
  }

  GDBusConnection* bus_;
  std::string app_name_;
  std::function<void()> on_click_;
  guint invoked_ = 0;
  guint closed_ = 0;
  std::mutex mutex_;
  std::set<guint32> shown_;
};

}  // namespace

std::unique_ptr<DesktopNotifications> desktop_notifications(std::string app_name, std::function<void()> on_click) {
  GDBusConnection* bus = session_bus();
  if (bus == nullptr) return nullptr;
  return std::make_unique<BusNotifications>(bus, std::move(app_name), std::move(on_click));
}

}  // namespace tallowmere::platform
