#pragma once
// The tray icon as a StatusNotifierItem (libayatana-appindicator), with its menu
// exported over D-Bus. Hosts show the menu on a click; its "open" item, or a
// middle click where the host passes one on, shows the window.

#include <filesystem>
#include <functional>
#include <string_view>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "app/desktop/tray.h"

namespace tallowmere::desktop {

class IndicatorTray final : public Tray {
 public:
  // The icon is handed to the host as a file: `icon_file` must lie in a folder
  // only this user can enter. `on_menu` gets the clicked item's identifier.
  IndicatorTray(const TrayTexts& texts, std::filesystem::path icon_file,
                std::function<void(std::string_view item)> on_menu);
  ~IndicatorTray() override;
  IndicatorTray(const IndicatorTray&) = delete;
  IndicatorTray& operator=(const IndicatorTray&) = delete;

  std::expected<void, std::string> set_icon(const platform::RgbaImage& icon) override;
  void hide() override;

 private:
  GtkWidget* add_item(const std::string& label, std::string_view id);

  std::filesystem::path icon_file_;
  std::string tooltip_;
  std::function<void(std::string_view)> on_menu_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
};

}  // namespace tallowmere::desktop
