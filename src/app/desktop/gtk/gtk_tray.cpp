#include "app/desktop/gtk/gtk_tray.h"

#include <system_error>

namespace tallowmere::desktop {
namespace {

struct ItemData {
  std::function<void(std::string_view)>* on_menu;
  std::string_view id;
};

void activated(GtkMenuItem*, gpointer data) {
  const auto* item = static_cast<ItemData*>(data);
  (*item->on_menu)(item->id);
}

void free_item(gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }

}  // namespace

IndicatorTray::IndicatorTray(const TrayTexts& texts, std::filesystem::path icon_file,
                             std::function<void(std::string_view)> on_menu)
    : icon_file_(std::move(icon_file)), tooltip_(texts.tooltip), on_menu_(std::move(on_menu)) {
  // The icon comes later from the brand image; until then the host shows a generic one.
  indicator_ = app_indicator_new("tallowmere", "application-x-executable", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_title(indicator_, tooltip_.c_str());
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  GtkWidget* open = add_item(texts.open, kMenuOpen);
  add_item(texts.quit, kMenuQuit);
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  app_indicator_set_secondary_activate_target(indicator_, open);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

IndicatorTray::~IndicatorTray() {
  g_object_unref(indicator_);
  g_object_unref(menu_);
  std::error_code ec;
  std::filesystem::remove(icon_file_, ec);
}

GtkWidget* IndicatorTray::add_item(const std::string& label, std::string_view id) {
  GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
  g_signal_connect_data(item, "activate", G_CALLBACK(&activated), new ItemData{&on_menu_, id}, &free_item,
                        GConnectFlags{});
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  gtk_widget_show(item);
  return item;
}

std::expected<void, std::string> IndicatorTray::set_icon(const platform::RgbaImage& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.pixels.size() != std::size_t{icon.width} * icon.height * 4)
    return std::unexpected(std::string("icon image has no pixels"));
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(icon.width), static_cast<int>(icon.height),
                                               static_cast<int>(icon.width * 4), nullptr, nullptr);
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, icon_file_.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string why = error != nullptr ? error->message : "cannot write the tray icon";
    g_clear_error(&error);
    return std::unexpected("tray icon " + icon_file_.string() + ": " + why);
  }
  // Theme path and name, as the StatusNotifier protocol carries them.
  app_indicator_set_icon_theme_path(indicator_, icon_file_.parent_path().c_str());
  app_indicator_set_icon_full(indicator_, icon_file_.stem().c_str(), tooltip_.c_str());
  return {};
}

void IndicatorTray::hide() { app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE); }

}  // namespace tallowmere::desktop
