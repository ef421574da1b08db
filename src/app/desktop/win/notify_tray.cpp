#include "app/desktop/win/notify_tray.h"

#include <shellapi.h>

#include <cwchar>

#include "app/desktop/win/icon.h"
#include "app/desktop/win/menu_theme.h"
#include "platform/platform.h"
#include "platform/win/wide.h"

namespace tallowmere::desktop {
namespace {

constexpr UINT kIconId = 1;
constexpr UINT kTrayCallback = WM_APP + 2;

}  // namespace

std::expected<std::unique_ptr<NotifyTray>, std::string> NotifyTray::create(const TrayTexts& texts, Handlers handlers) {
  std::unique_ptr<NotifyTray> tray(new NotifyTray(texts, std::move(handlers)));
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &NotifyTray::procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = kTrayWindowClass;
  ::RegisterClassExW(&window_class);
  // A top-level window, never shown: message-only windows do not hear the TaskbarCreated broadcast.
  tray->window_ = ::CreateWindowExW(0, kTrayWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                    window_class.hInstance, tray.get());
  if (tray->window_ == nullptr)
    return std::unexpected("tray window: " + platform::system_error_text(static_cast<int>(::GetLastError())));
  tray->taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
  return tray;
}

NotifyTray::~NotifyTray() {
  hide();
  if (window_ != nullptr) ::DestroyWindow(window_);
  if (icon_ != nullptr) ::DestroyIcon(icon_);
}

bool NotifyTray::notify(DWORD what) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window_;
  data.uID = kIconId;
  if (what == NIM_DELETE) return ::Shell_NotifyIconW(NIM_DELETE, &data) != FALSE;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kTrayCallback;
  data.hIcon = icon_;
  std::wcsncpy(data.szTip, platform::to_wide(texts_.tooltip).c_str(), std::size(data.szTip) - 1);
  if (::Shell_NotifyIconW(what, &data) == FALSE) return false;
  if (what == NIM_ADD) {
    // Version 4: a right click arrives as WM_CONTEXTMENU, a keyboard choice as NIN_KEYSELECT.
    data.uVersion = NOTIFYICON_VERSION_4;
    ::Shell_NotifyIconW(NIM_SETVERSION, &data);
  }
  return true;
}

std::expected<void, std::string> NotifyTray::set_icon(const platform::RgbaImage& image) {
  auto icon = make_icon(image, static_cast<std::uint32_t>(::GetSystemMetrics(SM_CXSMICON)));
  if (!icon) return std::unexpected(icon.error());
  if (icon_ != nullptr) ::DestroyIcon(icon_);
  icon_ = *icon;
  if (hidden_) return {};
  if (added_) {
    if (!notify(NIM_MODIFY)) return std::unexpected(std::string("the notification area refused the new icon"));
    return {};
  }
  added_ = notify(NIM_ADD);
  if (!added_) return std::unexpected(std::string("the notification area did not take the icon (no taskbar yet?)"));
  return {};
}

void NotifyTray::hide() {
  if (added_) notify(NIM_DELETE);
  added_ = false;
  hidden_ = true;
}

void NotifyTray::show_balloon(const std::string& title, const std::string& body) {
  if (!added_) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window_;
  data.uID = kIconId;
  data.uFlags = NIF_INFO;
  // NIIF_USER without a balloon icon of its own shows the tray icon: the brand icon.
  data.dwInfoFlags = NIIF_USER;
  std::wcsncpy(data.szInfoTitle, platform::to_wide(title).c_str(), std::size(data.szInfoTitle) - 1);
  std::wcsncpy(data.szInfo, platform::to_wide(body).c_str(), std::size(data.szInfo) - 1);
  ::Shell_NotifyIconW(NIM_MODIFY, &data);
}

void NotifyTray::show_menu() {
  const HMENU menu = ::CreatePopupMenu();
  if (menu == nullptr) return;
  ::AppendMenuW(menu, MF_STRING, kTrayCommandOpen, platform::to_wide(texts_.open).c_str());
  ::AppendMenuW(menu, MF_STRING, kTrayCommandQuit, platform::to_wide(texts_.quit).c_str());
  apply_menu_theme(menu_theme_);
  POINT at{};
  ::GetCursorPos(&at);
  // In front, or the menu stays open when the user clicks elsewhere; the choice comes back as WM_COMMAND.
  ::SetForegroundWindow(window_);
  ::TrackPopupMenuEx(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, window_, nullptr);
  ::PostMessageW(window_, WM_NULL, 0, 0);
  ::DestroyMenu(menu);
}

LRESULT CALLBACK NotifyTray::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* tray = reinterpret_cast<NotifyTray*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (tray == nullptr || tray->window_ == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
  return tray->handle(message, wparam, lparam);
}

LRESULT NotifyTray::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == taskbar_created_ && taskbar_created_ != 0) {
    // Explorer (re)started: its notification area knows no icon of ours. (Sent by anyone else while
    // the icon is shown, the add would fail on the icon that exists: it goes first.)
    if (added_) notify(NIM_DELETE);
    added_ = false;
    if (!hidden_ && icon_ != nullptr) added_ = notify(NIM_ADD);
    return 0;
  }
  switch (message) {
    case kTrayCallback:
      // Version 4 puts the event in the low word; older shells send it whole, which reads the same.
      switch (LOWORD(lparam)) {
        case WM_LBUTTONUP:
        case NIN_KEYSELECT:
        case NIN_BALLOONUSERCLICK:
          if (handlers_.on_left_click) handlers_.on_left_click();
          break;
        case WM_CONTEXTMENU:
          show_menu();
          break;
        default:
          break;
      }
      return 0;
    case WM_COMMAND:
      if (HIWORD(wparam) == 0 && handlers_.on_menu) {
        if (LOWORD(wparam) == kTrayCommandOpen) handlers_.on_menu(kMenuOpen);
        if (LOWORD(wparam) == kTrayCommandQuit) handlers_.on_menu(kMenuQuit);
      }
      return 0;
    default:
      return ::DefWindowProcW(window_, message, wparam, lparam);
  }
}

}  // namespace tallowmere::desktop
