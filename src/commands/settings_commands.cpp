/*
 * Command bodies that read and save the settings. Each save first decodes its section from the
 * arguments. It then changes the shared config and saves it through update_config, under
 * config_mutex. Side effects such as menu language, auto-start and theme follow only after the
 * save succeeded. Reads return a copy of the config with the system name added.
 */
#include "commands/settings_commands.h"

#include "commands/app_context.h"
#include "clean/user_rules.h"
#include "config/config_store.h"
#include "config/menu_language.h"
#include "log/log.h"
#include "platform/platform.h"

namespace tallowmere {
namespace {

// Change, save under the lock, release. A failed save keeps the change in
// memory: there is no rollback.
template <class Change>
std::expected<void, std::string> update_config(AppContext& app, Change change) {
  // The lock is held across both change and save, so two saves cannot interleave and each writes
  // the config it just changed.
  std::lock_guard lock(app.state.config_mutex);
  change(app.state.config);
  return save_config(app.state.config);
}

}  // namespace

void sync_autostart(bool enabled) {
  auto executable = platform::executable_path();
  // Without the executable's path, auto-start is silently left as it was. A failed registration is
  // only logged, so the settings save still answers success.
  if (!executable) return;
  if (auto done = platform::set_autostart(enabled, *executable); !done)
    log::warn(log::kCommands, "auto-start registration failed: {}", done.error());
}

Result cmd_get_config(AppContext& app, const CommandArgs&) {
  // Beside the settings, never stored: the system the page speaks of.
  Json reply = to_json(app.state.copy_config());
  reply["platform"] = platform::system_name();
  return reply;
}

Result cmd_save_general(AppContext& app, const CommandArgs& args) {
  auto general = args.required<GeneralSettings>("general");
  if (auto saved = update_config(app, [&](AppConfig& c) { c.general = general; }); !saved)
    return std::unexpected(saved.error());
  // This runs only after a successful save; a failed save returns before the menu, auto-start and
  // theme change.
  app.menu_lang_zh = menu_lang_zh_for_locale(general.locale);
  sync_autostart(general.autoStart);
  apply_theme(app.set_window_theme, general.theme);
  return Json(nullptr);
}

Result cmd_save_scan_settings(AppContext& app, const CommandArgs& args) {
  auto scan = args.required<ScanSettings>("scan");
  return null_or_error(update_config(app, [&](AppConfig& c) { c.scan = scan; }));
}

Result cmd_save_alert_settings(AppContext& app, const CommandArgs& args) {
  auto alert = args.required<AlertSettings>("alert");
  auto rules = args.required<std::vector<AlertRule>>("alertRules");
  // Each rule is checked before update_config takes the lock. The key names the rule by its index,
  // as in alertRules[2].driveLetter.
  for (std::size_t i = 0; i < rules.size(); ++i)  // each rule's drive is later asked for its space
    check_path_argument("alertRules[" + std::to_string(i) + "].driveLetter", rules[i].driveLetter);
  return null_or_error(update_config(app, [&](AppConfig& c) {
    c.alert = alert;
    c.alertRules = std::move(rules);
  }));
}

Result cmd_save_clean_rules(AppContext& app, const CommandArgs& args) {
  auto rules = args.required<std::vector<UserCleanRule>>("cleanRules", FieldMode::required);
  // Nothing is stored while one rule points where cleaning must never reach.
  if (auto checked = check_user_rules(rules); !checked) return std::unexpected(checked.error());
  // The rules are moved into the config only inside the lock, after check_user_rules has accepted
  // all of them.
  return null_or_error(update_config(app, [&](AppConfig& c) { c.cleanRules = std::move(rules); }));
}

Result cmd_save_enterprise_settings(AppContext& app, const CommandArgs& args) {
  auto enterprise = args.required<EnterpriseSettings>("enterprise");
  return null_or_error(update_config(app, [&](AppConfig& c) { c.enterprise = enterprise; }));
}

Result cmd_save_locale(AppContext& app, const CommandArgs& args) {
  // A missing locale key is stored as no locale, and the same value then picks the menu language.
  auto locale = args.optional<std::string>("locale");
  if (auto saved = update_config(app, [&](AppConfig& c) { c.general.locale = locale; }); !saved)
    return std::unexpected(saved.error());
  // Unlike save_general, only the menu language follows here; auto-start and theme are left as
  // they are.
  app.menu_lang_zh = menu_lang_zh_for_locale(locale);
  return Json(nullptr);
}

}  // namespace tallowmere
