/*
 * Tests the command router end to end: each test gets a fresh AppContext in a scratch environment,
 * sends a command name and a JSON body through Router::dispatch, and checks the reply's status and
 * value. Side effects are checked after each call: config.json, the autostart entry, the themes
 * handed to the window hook, the tray language flag, diagnostics, emitted events and calls to the
 * system opener. Refused input is expected to leave all of these untouched. LinkGuard's URL filter
 * is tested on its own as well as through open_url.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "commands/app_context.h"
#include "commands/link_guard.h"
#include "commands/router.h"
#include "config/config_store.h"
#include "platform/platform.h"
#include "test_support.h"

namespace tallowmere {
namespace {

using test::read_text;

// Members are initialised in declaration order, so env and app exist before router, which is built
// from app.
class Commands : public ::testing::Test {
 protected:
  Commands() : router(app) {
    // Records each resolved theme instead of touching a real window, so tests can see whether a
    // theme was applied and which one.
    app.set_window_theme = [this](ThemePreference, ResolvedTheme theme) { applied_themes.push_back(theme); };
  }

  // The default body "{}" is an empty JSON object, which commands without arguments accept.
  CommandReply call(std::string_view name, std::string_view body = "{}") { return router.dispatch(name, body); }
  // The settings as get_config answers them, without the system it adds.
  std::string config_json() {
    // The reply carries a "platform" member that config.json never has; erasing it lets the result
    // compare with kDefaultConfig.
    Json reply = call("get_config").value;
    reply.erase("platform");
    return dump_compact(reply);
  }
  std::filesystem::path config_file() const { return env.data_dir() / "config.json"; }

  test::ScratchEnv env;
  AppContext app;
  Router router;
  std::vector<ResolvedTheme> applied_themes;
};

// Compact defaults in the member order get_config uses, without the "platform" member.
constexpr const char* kDefaultConfig =
    R"({"general":{"theme":"dark","locale":null,"autoStart":false},"scan":{"skipNetworkDrives":true,)"
    R"("fileSizeThresholdMb":10},"alert":{"intervalMinutes":10,"desktopNotifications":true},"enterprise":{"reportWebhookUrl":""},)"
    R"("alertRules":[],"cleanRules":[]})";

TEST_F(Commands, GetConfigAnswersTheCompactForm) {
  auto reply = call("get_config");
  // The expected text is the default with "platform" spliced in before the closing brace, so it
  // ends as ...,"cleanRules":[],"platform":"linux"}.
  EXPECT_EQ(reply.status, ReplyStatus::ok);
  // The system rides beside the settings and never reaches config.json.
  EXPECT_EQ(dump_compact(reply.value), std::string(kDefaultConfig).insert(std::strlen(kDefaultConfig) - 1, R"(,"platform":"linux")"));
  // A save writes config.json, and that file must still hold no "platform" member.
  ASSERT_EQ(call("save_scan_settings", R"({"scan": {"skipNetworkDrives": true, "fileSizeThresholdMb": 10}})").status,
            ReplyStatus::ok);
  EXPECT_EQ(read_text(config_file()).find("platform"), std::string::npos);
}

TEST_F(Commands, UnknownNamesAreNotHandled) {
  // Names must match exactly: a different case, a trailing space or an empty name is reported as
  // unknown.
  for (const char* name : {"nope", "GET_CONFIG", "get_config ", "dedupe_start ", "plugin:dialog|open", ""})
    EXPECT_EQ(call(name).status, ReplyStatus::unknown_command) << name;
}

TEST_F(Commands, SettingsCommandsSaveThePrettyFile) {
  auto reply = call("save_scan_settings", R"({"scan": {"skipNetworkDrives": false, "fileSizeThresholdMb": 25}})");
  ASSERT_EQ(reply.status, ReplyStatus::ok) << reply.value;
  EXPECT_TRUE(reply.value.is_null());
  AppConfig expected;
  expected.scan = {false, 25};
  // The file holds the pretty text from config_to_file_text, not the compact reply form.
  EXPECT_EQ(read_text(config_file()), config_to_file_text(expected));

  ASSERT_EQ(call("save_alert_settings",
                 R"({"alert": {"intervalMinutes": 3}, "alertRules": [{"id": "a", "driveLetter": "/home"}]})")
                .status,
            ReplyStatus::ok);
  ASSERT_EQ(call("save_enterprise_settings", R"({"enterprise": {"reportWebhookUrl": "https://r.test/"}})").status,
            ReplyStatus::ok);
  expected.alert.intervalMinutes = 3;
  // A rule sent with only id and driveLetter is stored with 90, "" and true in its other fields.
  expected.alertRules = {AlertRule{"a", "/home", 90, "", true}};
  expected.enterprise.reportWebhookUrl = "https://r.test/";
  EXPECT_EQ(read_text(config_file()), config_to_file_text(expected));
  // The in-memory settings that get_config reports match what was written.
  EXPECT_EQ(config_json(), dump_compact(to_json(expected)));
}

TEST_F(Commands, SaveLocaleSetsTheTrayLanguage) {
  // Each pair is a body and the expected tray language flag: "en-US", "z" and "ZH-cn" clear it,
  // "zh-TW" sets it, and an empty body, "{}" or a null locale all set it too.
  const std::pair<const char*, bool> cases[] = {
      {R"({"locale": "en-US"})", false}, {"{}", true},   {R"({"locale": "z"})", false},
      {R"({"locale": null})", true},     {"", true},     {R"({"locale": "ZH-cn"})", false},
      {R"({"locale": "zh-TW"})", true},
  };
  for (const auto& [body, zh] : cases) {
    auto reply = call("save_locale", body);
    ASSERT_EQ(reply.status, ReplyStatus::ok) << body;
    EXPECT_TRUE(reply.value.is_null());
    EXPECT_EQ(app.menu_lang_zh.load(), zh) << body;
  }
  // Only the last stored locale, "zh-TW", remains in the settings.
  EXPECT_EQ(app.state.copy_config().general.locale, "zh-TW");
}

TEST_F(Commands, SaveGeneralAppliesAutoStartAndThemeAfterASuccessfulSave) {
  auto reply = call("save_general", R"({"general": {"theme": "light", "locale": "en", "autoStart": true}})");
  ASSERT_EQ(reply.status, ReplyStatus::ok) << reply.value;
  EXPECT_FALSE(app.menu_lang_zh.load());
  // The entry path must exist on this platform; the save writes the entry with an Exec line and an
  // Icon line.
  auto entry = platform::autostart_entry_path();
  ASSERT_TRUE(entry);
  EXPECT_NE(read_text(*entry).find("Exec=\""), std::string::npos);
  EXPECT_NE(read_text(*entry).find("\nIcon=com.temk.tallowmere\n"), std::string::npos);
  EXPECT_EQ(applied_themes, std::vector{ResolvedTheme::light});

  // An empty general object turns autostart off, which deletes the entry, and sets the tray flag
  // again.
  ASSERT_EQ(call("save_general", R"({"general": {}})").status, ReplyStatus::ok);
  EXPECT_FALSE(std::filesystem::exists(*entry));
  EXPECT_TRUE(app.menu_lang_zh.load());
}

TEST_F(Commands, FailedSaveKeepsTheChangeInMemoryAndSkipsTheAfterSteps) {
  std::filesystem::create_directories(env.data_dir().parent_path());
  // A plain file where the data folder belongs makes writing config.json fail with the system's
  // error text.
  test::write_text(env.data_dir(), "a file where the data folder belongs");
  auto reply = call("save_general", R"({"general": {"theme": "light", "locale": "en", "autoStart": true}})");
  EXPECT_EQ(reply.status, ReplyStatus::failed);
  EXPECT_EQ(reply.value, "Not a directory");
  // The in-memory settings keep the change even though the write failed.
  EXPECT_NE(config_json().find(R"("theme":"light","locale":"en","autoStart":true)"), std::string::npos);
  EXPECT_TRUE(applied_themes.empty());
  EXPECT_FALSE(std::filesystem::exists(*platform::autostart_entry_path()));
  // Theme, autostart and tray language run only after a successful write, so none of them changed.
  EXPECT_FALSE(app.menu_lang_zh.load());  // never recomputed: still the start-up value
}

TEST_F(Commands, ApplyAppThemeValidatesAndDoesNotSave) {
  EXPECT_EQ(call("apply_app_theme", R"({"preference": "light"})").status, ReplyStatus::ok);
  EXPECT_EQ(call("apply_app_theme", R"({"preference": "system"})").status, ReplyStatus::ok);
  EXPECT_EQ(applied_themes.size(), 2u);
  EXPECT_EQ(applied_themes[0], ResolvedTheme::light);
  // A missing, unknown, null or non-string preference is refused, and the message names the field.
  for (const char* body : {"{}", R"({"preference": "blue"})", R"({"preference": null})", R"({"preference": 1})"}) {
    auto reply = call("apply_app_theme", body);
    EXPECT_EQ(reply.status, ReplyStatus::invalid_args) << body;
    EXPECT_NE(reply.value.get<std::string>().find("preference"), std::string::npos) << reply.value;
  }
  EXPECT_EQ(applied_themes.size(), 2u);
  // Previewing a theme changes neither the in-memory settings nor the file.
  EXPECT_EQ(config_json(), kDefaultConfig);
  EXPECT_FALSE(std::filesystem::exists(config_file()));
}

TEST_F(Commands, BadInputIsRefusedAndChangesNothing) {
  // Covers non-object bodies, broken JSON, duplicate keys, trailing text, wrong types, a missing
  // alertRules, and numbers out of range, such as 4294967296 (one past the largest 32-bit unsigned
  // value), -1 and 1e3 written as a float.
  const std::pair<const char*, std::string> cases[] = {
      {"save_scan_settings", "[]"},
      {"save_scan_settings", "\"text\""},
      {"save_scan_settings", "null"},
      {"save_scan_settings", "{"},
      {"save_scan_settings", "{}"},
      {"save_scan_settings", R"({"scan": null})"},
      {"save_scan_settings", R"({"scan": {"fileSizeThresholdMb": 4294967296}})"},
      {"save_scan_settings", R"({"scan": {"fileSizeThresholdMb": -1}})"},
      {"save_scan_settings", R"({"scan": {"fileSizeThresholdMb": 1e3}})"},
      {"save_scan_settings", R"({"scan": {"skipNetworkDrives": 1}})"},
      {"save_scan_settings", R"({"scan": {}, "scan": {}})"},
      {"save_scan_settings", R"({"scan": {}} x)"},
      {"save_alert_settings", R"({"alert": {}, "alertRules": {}})"},
      {"save_alert_settings", R"({"alert": {}})"},
      {"save_alert_settings", R"({"alert": {}, "alertRules": [{"thresholdPercent": 256}]})"},
      {"save_general", R"({"general": {"theme": "blue"}})"},
      {"save_general", "{\"general\": {\"locale\": \"\xc3\x28\"}}"},
      {"save_locale", R"({"locale": 5})"},
      {"save_enterprise_settings", R"({"enterprise": {"reportWebhookUrl": false}})"},
      {"history_get", R"({"days": -1})"},
      {"history_get", R"({"days": 4294967296})"},
      {"append_diagnostic_event", R"({"message": "m"})"},
      {"append_diagnostic_event", R"({"category": "c"})"},
      {"append_diagnostic_event", R"({"category": "c", "message": 1})"},
      {"open_url", "{}"},
  };
  for (const auto& [name, body] : cases) {
    auto reply = call(name, body);
    EXPECT_EQ(reply.status, ReplyStatus::invalid_args) << name << " " << body;
    ASSERT_TRUE(reply.value.is_string());
    // Each refusal message names the command it came from.
    EXPECT_NE(reply.value.get<std::string>().find(name), std::string::npos) << reply.value;
  }
  // Nothing was written, logged or opened by any of the refused calls.
  EXPECT_FALSE(std::filesystem::exists(config_file()));
  EXPECT_EQ(config_json(), kDefaultConfig);
  EXPECT_EQ(app.diagnostics.snapshot().size(), 0u);
  EXPECT_TRUE(env.opener_calls().empty());
}

// U+0000 would cut a path short in a system call, so that it names another
// file than the one checked: every path or drive argument refuses it before
// its command does anything at all.
TEST_F(Commands, PathWithNulIsRefusedBeforeAnythingHappens) {
  std::vector<std::string> events;
  std::mutex events_mutex;
  // The mutex guards the vector in case the listener runs on another thread.
  const auto listener = app.events.subscribe([&](std::string_view name, const Json&) {
    std::lock_guard lock(events_mutex);
    events.emplace_back(name);
  });
  const std::string dir = env.root().string();
  const std::string nul(1, '\0');
  // The file exists, so an open_in_explorer path that was cut at the NUL would name a real file.
  test::write_text(env.root() / "shown.txt", "x");
  // key is the argument path the message reports; for the second alert rule's drive it is
  // "alertRules[1].driveLetter".
  const struct {
    const char* command;
    Json args;
    const char* key;
  } cases[] = {
      {"scan_start", {{"drive", dir + nul + "/etc"}, {"useMft", false}}, "drive"},
      {"scan_start", {{"drive", nul}, {"useMft", true}}, "drive"},
      {"open_in_explorer", {{"path", dir + "/shown.txt" + nul + "x"}}, "path"},
      {"report_save", {{"path", dir + "/r.json" + nul + ".txt"}}, "path"},
      {"plugin:dialog|save", {{"options", {{"defaultPath", "a" + nul + "b.json"}}}}, "options.defaultPath"},
      {"save_alert_settings",
       {{"alert", Json::object()},
        {"alertRules", Json::array({{{"id", "a"}, {"driveLetter", "/"}}, {{"id", "b"}, {"driveLetter", "/home" + nul}}})}},
       "alertRules[1].driveLetter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto reply = call(c.command, dump_compact(c.args));
    EXPECT_EQ(reply.status, ReplyStatus::invalid_args);
    // The message follows one fixed format: the argument, then the command, then the shared NUL
    // text.
    EXPECT_EQ(reply.value, "invalid args `" + std::string(c.key) + "` for command `" + c.command +
                               "`: " + std::string(kPathWithNulMessage));
  }
  // No scan was started.
  EXPECT_EQ(call("scan_is_running").value, false);
  // No report file was created, whatever the text after the NUL.
  EXPECT_TRUE(test::files_starting_with(env.root(), "r.json").empty());
  EXPECT_FALSE(std::filesystem::exists(config_file()));
  EXPECT_EQ(config_json(), kDefaultConfig);
  EXPECT_TRUE(env.opener_calls().empty());
  // Unsubscribing first means the listener cannot append while the vector is read.
  app.events.unsubscribe(listener);
  // front() is evaluated only when the check fails, and events then has at least one entry.
  EXPECT_TRUE(events.empty()) << events.front();
}

TEST_F(Commands, SmallQueries) {
  EXPECT_EQ(call("is_portable").value, false);
  EXPECT_EQ(call("supports_autostart").value, true);
  EXPECT_EQ(call("is_admin").value, platform::is_elevated());
  // A null day count gives an empty history list.
  EXPECT_EQ(dump_compact(call("history_get", R"({"days": null})").value), "[]");
}

// Only https in lower case is accepted, with the exact host or its lower-case www form, any port,
// path, query or fragment; user info, other subdomains, a longer host and the empty string are
// refused.
TEST(LinkGuard, OnlyTheOfficialSiteOverHttps) {
  const std::string host(kOfficialHost);
  const std::pair<std::string, bool> cases[] = {
      {"https://" + host, true},
      {"https://" + host + "/", true},
      {"https://www." + host + "/download?x=1#top", true},
      {"https://" + host + ":8443/path", true},
      {"https://" + host + "?q", true},
      {"http://" + host + "/", false},
      {"https://evil.test/", false},
      {"https://" + host + ".evil.test/", false},
      {"https://" + host + "x/", false},
      {"https://user@" + host + "/", false},
      {"https://WWW." + host + "/", false},
      {"HTTPS://" + host + "/", false},
      {"https://sub." + host + "/", false},
      {"", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(is_official_url(url), ok) << url;
}

TEST_F(Commands, OpenUrlStartsTheOpenerOnlyForTheOfficialSite) {
  const std::string url = "https://www." + std::string(kOfficialHost) + "/help";
  // A refused URL replies failed with a fixed message and never reaches the opener.
  auto refused = call("open_url", R"({"url": "https://evil.test/"})");
  EXPECT_EQ(refused.status, ReplyStatus::failed);
  EXPECT_EQ(refused.value, "仅允许打开官网链接");
  auto reply = call("open_url", R"({"url": ")" + url + "\"}");
  EXPECT_EQ(reply.status, ReplyStatus::ok);
  // Waits until one opener call is recorded, then checks that the URL was passed through
  // unchanged.
  EXPECT_EQ(env.wait_for_opener_calls(1), std::vector<std::string>{url});
}

TEST_F(Commands, OpenerFailureIsTheReply) {
  // With PATH pointing nowhere the opener program cannot be found, and the system's error text
  // becomes the reply.
  setenv("PATH", "/nonexistent", 1);
  auto reply = call("reveal_diagnostics_file");
  EXPECT_EQ(reply.status, ReplyStatus::failed);
  EXPECT_EQ(reply.value, "No such file or directory");
}

TEST_F(Commands, DiagnosticsCommands) {
  // A level given explicitly is kept; one left out becomes "info", and missing details become
  // null.
  ASSERT_EQ(call("append_diagnostic_event", R"({"category": "console", "message": "boom", "level": "error"})").status,
            ReplyStatus::ok);
  ASSERT_EQ(call("append_diagnostic_event", R"({"category": "ui", "message": "hi", "details": {"n": 1}})").status,
            ReplyStatus::ok);
  auto summary = call("get_diagnostics_summary").value;
  EXPECT_EQ(summary["count"], 2);
  EXPECT_EQ(summary["events"][0]["level"], "error");
  EXPECT_TRUE(summary["events"][0]["details"].is_null());
  EXPECT_EQ(summary["events"][1]["level"], "info");
  EXPECT_EQ(dump_compact(summary["events"][1]["details"]), R"({"n":1})");

  // Export writes the events to a file in a Tallowmere folder under the temp directory and replies
  // with that path.
  auto exported = call("export_diagnostics");
  ASSERT_EQ(exported.status, ReplyStatus::ok);
  const std::filesystem::path path = exported.value.get<std::string>();
  EXPECT_EQ(path.parent_path(), env.temp_dir() / "Tallowmere");
  EXPECT_EQ(Json::parse(read_text(path))["events"].size(), 2u);

  // Reveal opens the log directory rather than the exported file.
  ASSERT_EQ(call("reveal_diagnostics_file").status, ReplyStatus::ok);
  EXPECT_EQ(env.wait_for_opener_calls(1), std::vector<std::string>{env.log_dir().string()});
}

}  // namespace
}  // namespace tallowmere
