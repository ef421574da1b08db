#pragma once
// The tray icon in the taskbar's notification area (Shell_NotifyIconW), owned
// by a hidden window of its own on the main thread. A left click shows the
// window, a right click opens the menu "open" / "quit"; when Explorer starts
// again it announces TaskbarCreated and the icon is added anew. Notices come
// as the icon's balloons, and a click on one counts as a left click.

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/desktop/tray.h"
#include "theme/theme.h"

namespace tallowmere::desktop {

// The hidden window's class, and the WM_COMMAND identifiers of the menu's items.
inline constexpr wchar_t kTrayWindowClass[] = L"com.temk.tallowmere-tray";
inline constexpr UINT kTrayCommandOpen = 1;
inline constexpr UINT kTrayCommandQuit = 2;

class NotifyTray final : public Tray {
 public:
  struct Handlers {
    std::function<void()> on_left_click;
    std::function<void(std::string_view item)> on_menu;  // kMenuOpen or kMenuQuit
  };

  // Makes the hidden window; the icon appears with the first set_icon. Main thread only.
  static std::expected<std::unique_ptr<NotifyTray>, std::string> create(const TrayTexts& texts, Handlers handlers);
  ~NotifyTray() override;
  NotifyTray(const NotifyTray&) = delete;
  NotifyTray& operator=(const NotifyTray&) = delete;

  // Adds the icon the first time, replaces it afterwards. An error when the
  // notification area does not take it (no taskbar yet: it is added when one starts).
  std::expected<void, std::string> set_icon(const platform::RgbaImage& icon) override;
  void hide() override;
  // A balloon from the icon, with the brand icon; nothing while the icon is not shown.
  void show_balloon(const std::string& title, const std::string& body);
  // The menu is drawn light or dark as the program's theme resolved.
  void set_menu_theme(ResolvedTheme theme) { menu_theme_ = theme; }

  HWND window() const { return window_; }

 private:
  NotifyTray(TrayTexts texts, Handlers handlers) : texts_(std::move(texts)), handlers_(std::move(handlers)) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  bool notify(DWORD what);
  void show_menu();

  TrayTexts texts_;
  Handlers handlers_;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  UINT taskbar_created_ = 0;
  bool added_ = false;
  bool hidden_ = false;
  ResolvedTheme menu_theme_ = ResolvedTheme::dark;
};

}  // namespace tallowmere::desktop
