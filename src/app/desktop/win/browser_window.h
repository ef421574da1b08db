#pragma once
// The main window on Windows, for now: the page in a browser's app window
// (Edge, else Chrome, else the default browser) over the loopback server. The
// browser is handed a launcher file, never the token, and Edge and Chrome keep
// a profile of the program's own. The rest of the program sees only
// MainWindow, so a WebView2 window can take this one's place.
//
// The browser owns the window: its title (the page's), size, minimum size and
// frame, and closing it leaves the program running in the tray.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/desktop/window.h"

namespace tallowmere::desktop {

// The page's title, which the app window takes as its own.
inline constexpr wchar_t kAppWindowTitle[] = L"塔洛米尔 Tallowmere";
// The top-level window class of Edge and Chrome.
inline constexpr wchar_t kBrowserWindowClass[] = L"Chrome_WidgetWin_1";

struct AppWindowPlaces {
  std::filesystem::path launcher;  // the private launcher file
  std::filesystem::path profile;   // the browser's own profile folder
};

// "file:///C:/a%20b/page.html": "\" becomes "/", and every byte of the UTF-8
// path other than letters, digits, "-._~", "/" and ":" is percent-encoded.
std::string file_url(const std::filesystem::path& file);

// Edge's and Chrome's arguments for the app window (the program not included).
std::vector<std::string> app_window_arguments(const AppWindowPlaces& places);

class BrowserAppWindow final : public MainWindow {
 public:
  // `on_theme` gets each resolved theme (the browser draws its own frame).
  BrowserAppWindow(AppWindowPlaces places, std::function<void(ResolvedTheme)> on_theme);

  // Brings an open app window to the front, else starts a new one.
  void show_and_focus() override;
  // Closes the app window; the program stays in the tray.
  void hide() override;
  void set_theme(ResolvedTheme theme) override;
  // The browser shows the page's own icon on its window: nothing to set.
  std::expected<void, std::string> set_icon(const platform::RgbaImage& icon) override;

 private:
  void launch();

  AppWindowPlaces places_;
  std::function<void(ResolvedTheme)> on_theme_;
};

}  // namespace tallowmere::desktop
