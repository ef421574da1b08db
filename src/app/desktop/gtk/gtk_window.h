#pragma once
// The main window: a GTK window holding one WebKit view of the page.

#include <filesystem>
#include <functional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/desktop/window.h"

namespace tallowmere::desktop {

inline constexpr const char* kWindowTitle = "塔洛米尔 Tallowmere";
inline constexpr int kDefaultWidth = 1120;
inline constexpr int kDefaultHeight = 720;
inline constexpr int kMinimumWidth = 860;
inline constexpr int kMinimumHeight = 560;

class GtkMainWindow final : public MainWindow {
 public:
  // `web_data` holds the view's cache and local storage; `on_close` runs
  // instead of closing when the user closes the window.
  GtkMainWindow(const std::filesystem::path& web_data, std::function<void()> on_close);
  ~GtkMainWindow() override;
  GtkMainWindow(const GtkMainWindow&) = delete;
  GtkMainWindow& operator=(const GtkMainWindow&) = delete;

  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  void load_page();

  void show_and_focus() override;
  void hide() override;
  void set_theme(ResolvedTheme theme) override;
  std::expected<void, std::string> set_icon(const platform::RgbaImage& icon) override;

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);

  std::function<void()> on_close_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace tallowmere::desktop
