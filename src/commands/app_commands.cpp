#include "commands/app_commands.h"

#include "commands/app_context.h"
#include "commands/link_guard.h"
#include "config/paths.h"
#include "platform/platform.h"

namespace tallowmere {

// Applied to the window only; the saved preference changes through save_general.
Result cmd_apply_app_theme(AppContext& app, const CommandArgs& args) {
  auto preference = args.required<ThemePreference>("preference");
  apply_theme(app.set_window_theme, preference);
  return Json(nullptr);
}

Result cmd_is_portable(AppContext&, const CommandArgs&) { return Json(portable_root().has_value()); }

// A portable copy leaves no trace in the system, auto-start entries included.
Result cmd_supports_autostart(AppContext&, const CommandArgs&) { return Json(!portable_root().has_value()); }

Result cmd_is_admin(AppContext&, const CommandArgs&) { return Json(platform::is_elevated()); }

Result cmd_open_url(AppContext&, const CommandArgs& args) {
  auto url = args.required<std::string>("url");
  if (!is_official_url(url)) return std::unexpected(std::string("仅允许打开官网链接"));
  return null_or_error(platform::open_url(url));
}

namespace {

Result ask_window(const std::function<void()>& control) {
  if (!control) return std::unexpected(std::string("没有桌面窗口"));
  control();
  return Json(nullptr);
}

}  // namespace

Result cmd_window_quit(AppContext& app, const CommandArgs&) { return ask_window(app.window_controls.quit); }

Result cmd_window_close(AppContext& app, const CommandArgs&) { return ask_window(app.window_controls.close); }

}  // namespace tallowmere
