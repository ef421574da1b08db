#include "app/desktop/gtk/gtk_window.h"

#include "app/desktop/gtk/page_scheme.h"
#include "app/desktop/gtk/view_policy.h"

namespace tallowmere::desktop {
namespace {

WebKitWebContext* make_context(const std::filesystem::path& web_data) {
  const std::string data = web_data.string();
  const std::string cache = (web_data / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // One page, loaded from memory: keep no document cache of past pages.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(context);
  return context;
}

}  // namespace

GtkMainWindow::GtkMainWindow(const std::filesystem::path& web_data, std::function<void()> on_close)
    : on_close_(std::move(on_close)) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, kWindowTitle);
  gtk_window_set_default_size(window_, kDefaultWidth, kDefaultHeight);
  GdkGeometry limits{};
  limits.min_width = kMinimumWidth;
  limits.min_height = kMinimumHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&on_delete), this);

  WebKitWebContext* context = make_context(web_data);
  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  g_object_unref(context);
  confine_to_page(view_);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // The page has its own menus; neither the browser's context menu nor its inspector belongs here.
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
}

GtkMainWindow::~GtkMainWindow() {
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
}

void GtkMainWindow::load_page() { webkit_web_view_load_uri(view_, kPageUrl); }

gboolean GtkMainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkMainWindow*>(self)->on_close_();
  return TRUE;  // the window stays; on_close decided what happens
}

void GtkMainWindow::show_and_focus() {
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_deiconify(window_);
  gtk_window_present(window_);
}

void GtkMainWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

void GtkMainWindow::set_theme(ResolvedTheme theme) {
  // Styles the title bar and every GTK part of the window (a desktop theme with a dark variant).
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", theme == ResolvedTheme::dark, nullptr);
}

std::expected<void, std::string> GtkMainWindow::set_icon(const platform::RgbaImage& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.pixels.size() != std::size_t{icon.width} * icon.height * 4)
    return std::unexpected(std::string("icon image has no pixels"));
  GBytes* bytes = g_bytes_new(icon.pixels.data(), icon.pixels.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  gtk_window_set_icon(window_, pixbuf);
  g_object_unref(pixbuf);
  return {};
}

}  // namespace tallowmere::desktop
