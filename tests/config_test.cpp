#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>

#include "config/config_store.h"
#include "config/menu_language.h"
#include "config/paths.h"
#include "test_support.h"
#include "util/file_io.h"

namespace tallowmere {
namespace {

using test::files_starting_with;
using test::read_text;
using test::write_text;

class ConfigStore : public ::testing::Test {
 protected:
  test::ScratchEnv env;
  std::filesystem::path config_file() const { return env.data_dir() / "config.json"; }
};

TEST_F(ConfigStore, NoFileGivesDefaultsAndCreatesNothing) {
  const auto config = load_config();
  EXPECT_EQ(config_to_file_text(config), config_to_file_text(AppConfig{}));
  EXPECT_FALSE(std::filesystem::exists(config_file()));
}

// A save killed between writing its temporary file and the rename leaves that
// file behind; the next load removes such files, and only such files.
TEST_F(ConfigStore, LoadingRemovesTheLeftoversOfKilledSavesAndNothingElse) {
  namespace fs = std::filesystem;
  write_text(config_file(), R"({"alert": {"intervalMinutes": 7}})");
  for (int i = 0; i < 50; ++i) write_text(env.data_dir() / fmt::format(".config.json.{:012x}.tmp", i * 7919), "{");
  write_text(env.data_dir() / ".config.json.bak.00000000abcd.tmp", "{");
  const char* kept[] = {
      ".config.json.0123.tmp",          // not a name of ours
      ".config.json.0123456789AB.tmp",  // ours are lower case
      ".other.json.0123456789ab.tmp",   // another file's
      "config.json.0123456789ab.tmp",   // not hidden
  };
  for (const char* name : kept) write_text(env.data_dir() / name, "keep");
  // A folder or a link under such a name is someone else's doing: left alone.
  // (Links only where the system lets a user make them.)
  fs::create_directory(env.data_dir() / ".config.json.aaaaaaaaaaaa.tmp");
  std::error_code no_links;
  fs::create_symlink(config_file(), env.data_dir() / ".config.json.bbbbbbbbbbbb.tmp", no_links);

  EXPECT_EQ(load_config().alert.intervalMinutes, 7u);

  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(env.data_dir())) names.insert(entry.path().filename().string());
  std::set<std::string> expected{"config.json", "config.json.lock", ".config.json.aaaaaaaaaaaa.tmp"};
  if (!no_links) expected.insert(".config.json.bbbbbbbbbbbb.tmp");
  for (const char* name : kept) expected.insert(name);
  EXPECT_EQ(names, expected);
}

// A reader never waits on a writer that hangs: while another holder has the save
// lock, loading goes on and leaves the leftovers for the next time.
TEST_F(ConfigStore, LoadingWhileASaveHoldsTheLockLeavesTheLeftoversForLater) {
  write_text(config_file(), R"({"alert": {"intervalMinutes": 7}})");
  const auto leftover = env.data_dir() / ".config.json.0123456789ab.tmp";
  write_text(leftover, "{");
  {
    auto held = lock_beside(config_file());
    ASSERT_TRUE(held) << held.error();
    EXPECT_EQ(load_config().alert.intervalMinutes, 7u);
    EXPECT_TRUE(std::filesystem::exists(leftover));
  }
  load_config();
  EXPECT_FALSE(std::filesystem::exists(leftover));
}

TEST_F(ConfigStore, PartialFileFillsDefaults) {
  write_text(config_file(), R"({"scan": {"skipNetworkDrives": false}, "alertRules": [{"id": "only"}]})");
  const auto config = load_config();
  EXPECT_FALSE(config.scan.skipNetworkDrives);
  EXPECT_EQ(config.scan.fileSizeThresholdMb, 10u);
  ASSERT_EQ(config.alertRules.size(), 1u);
  EXPECT_EQ(config.alertRules[0].driveLetter, "C:");
  EXPECT_EQ(config.alertRules[0].thresholdPercent, 90);
  EXPECT_TRUE(config.alertRules[0].enabled);
  // A file of a version that knew no desktop notifications: they are on.
  EXPECT_TRUE(config.alert.desktopNotifications);
  EXPECT_TRUE(files_starting_with(env.data_dir(), "corrupt-").empty());
}

TEST_F(ConfigStore, DesktopNotificationsTurnedOffStayOff) {
  write_text(config_file(), R"({"alert": {"intervalMinutes": 5, "desktopNotifications": false}})");
  auto config = load_config();
  EXPECT_FALSE(config.alert.desktopNotifications);
  EXPECT_EQ(config.alert.intervalMinutes, 5u);
  ASSERT_TRUE(save_config(config));
  EXPECT_FALSE(load_config().alert.desktopNotifications);
}

// The administrators' key: read, kept through the page's saves, and written only when set.
TEST_F(ConfigStore, MonitoringSettingsLiveBesideThePagesOwn) {
  EXPECT_EQ(config_to_file_text(AppConfig{}).find("monitoring"), std::string::npos);
  write_text(config_file(), R"({"scan": {"skipNetworkDrives": false},
      "monitoring": {"metricsListen": "0.0.0.0:9184", "scanRoots": ["/srv", "/home"], "scanEveryMinutes": 360}})");
  AppConfig config = load_config();
  EXPECT_EQ(config.monitoring.metricsListen, "0.0.0.0:9184");
  EXPECT_EQ(config.monitoring.scanRoots, (std::vector<std::string>{"/srv", "/home"}));
  EXPECT_EQ(config.monitoring.scanEveryMinutes, 360u);
  EXPECT_EQ(config.monitoring.topFolders, 20u);
  // What get_config answers (the record) carries none of it.
  EXPECT_FALSE(to_json(config).contains("monitoring"));

  config.scan.fileSizeThresholdMb = 7;  // a page's save
  ASSERT_TRUE(save_config(config));
  const auto again = load_config();
  EXPECT_EQ(again.monitoring, config.monitoring);
  EXPECT_EQ(again.scan.fileSizeThresholdMb, 7u);
}

TEST_F(ConfigStore, DamagedFileIsSetAsideUnderAColonFreeName) {
  const char* damaged[] = {
      R"({"alertRules": [{"thresholdPercent": 256}]})",
      R"({"scan": {}, "scan": {}})",
      "{} trailing",
      R"({"general": {"autoStart": "true"}})",
      "{\"general\": {\"locale\": \"\xff\xfe\"}}",  // not UTF-8: set aside too, never overwritten without a copy
      R"({"monitoring": {"topFolders": -1}})",
      R"({"monitoring": {"scanRoots": "/srv"}})",
  };
  for (const char* text : damaged) {
    test::ScratchEnv fresh;
    const auto file = fresh.data_dir() / "config.json";
    write_text(file, text);
    const auto config = load_config();
    EXPECT_EQ(config_to_file_text(config), config_to_file_text(AppConfig{})) << text;
    EXPECT_FALSE(std::filesystem::exists(file)) << text;
    auto preserved = files_starting_with(fresh.data_dir(), "corrupt-");
    ASSERT_EQ(preserved.size(), 1u) << text;
    const auto name = preserved[0].filename().string();
    EXPECT_EQ(name.find(':'), std::string::npos) << name;
    EXPECT_TRUE(name.ends_with("Z.json")) << name;
    EXPECT_EQ(read_text(preserved[0]), text);
  }
}

TEST_F(ConfigStore, SaveWritesThePrettyFormAndKeepsTheLastGoodFileAsBackup) {
  AppConfig first;
  first.scan.fileSizeThresholdMb = 1;
  ASSERT_TRUE(save_config(first));
  EXPECT_FALSE(std::filesystem::exists(env.data_dir() / "config.json.bak"));

  AppConfig second = first;
  second.scan.fileSizeThresholdMb = 2;
  ASSERT_TRUE(save_config(second));
  EXPECT_EQ(read_text(config_file()), config_to_file_text(second));
  EXPECT_EQ(read_text(env.data_dir() / "config.json.bak"), config_to_file_text(first));
  // No temporary file stays behind; all are the user's alone.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(env.data_dir())) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"config.json", "config.json.bak", "config.json.lock"}));
  if (!test::files_keep_access_lists()) GTEST_SKIP() << "the system keeps no access lists on files";
  for (const auto& name : names) EXPECT_TRUE(test::private_to_user(env.data_dir() / name)) << name;
}

TEST_F(ConfigStore, DamagedFileIsNotTakenAsBackup) {
  AppConfig good;
  ASSERT_TRUE(save_config(good));
  ASSERT_TRUE(save_config(good));  // backup now holds a good file
  const auto backup = read_text(env.data_dir() / "config.json.bak");
  write_text(config_file(), "{ damaged");
  ASSERT_TRUE(save_config(good));
  EXPECT_EQ(read_text(env.data_dir() / "config.json.bak"), backup);
}

TEST(ConfigPaths, PortableMarkerMustBeAFile) {
  test::ScratchDir dir;
  const auto exe = dir.path() / "tallowmere";
  EXPECT_FALSE(portable_root_for(exe));
  std::filesystem::create_directory(dir.path() / "tallowmere.portable");
  EXPECT_FALSE(portable_root_for(exe));
  std::filesystem::remove(dir.path() / "tallowmere.portable");
  write_text(dir.path() / "tallowmere.portable", "");
  EXPECT_EQ(portable_root_for(exe), dir.path());
  EXPECT_FALSE(portable_root_for(std::nullopt));
}

TEST(ConfigPaths, NormalModeFollowsTheXdgFolders) {
  test::ScratchEnv env;
  EXPECT_EQ(config_path().value(), env.root() / "config" / "com.temk.tallowmere" / "config.json");
  EXPECT_TRUE(std::filesystem::is_directory(env.data_dir()));
  EXPECT_EQ(history_path().value(), env.data_dir() / "history.json");
  EXPECT_EQ(log_dir(), env.log_dir());
}

TEST(MenuLanguage, AfterALocaleChange) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true}, {"zh-CN", true}, {"zh", true}, {"en-US", false}, {"z", false}, {"ZH-cn", false}, {"", false},
  };
  for (const auto& [locale, zh] : cases) EXPECT_EQ(menu_lang_zh_for_locale(locale), zh) << locale.value_or("null");
}

TEST(MenuLanguage, AtStartUp) {
  using O = std::optional<std::string>;
  struct Case {
    O locale, lang, language;
    bool user_chinese, zh;
  };
  const Case cases[] = {
      {"en", "zh_CN.UTF-8", std::nullopt, true, false},  // a chosen locale wins over everything
      {std::nullopt, "en_US", std::nullopt, true, true},  // English LANG, Chinese user settings
      {std::nullopt, std::nullopt, "zh_CN", false, true},
      {std::nullopt, "en_US", "zh_CN", false, false},  // LANGUAGE only counts when LANG is absent
      {std::nullopt, std::nullopt, std::nullopt, false, false},
      {std::nullopt, "zh_TW", std::nullopt, false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(menu_lang_zh_at_startup(c.locale, c.lang, c.language, c.user_chinese), c.zh)
        << c.locale.value_or("-") << " " << c.lang.value_or("-") << " " << c.language.value_or("-");
}

}  // namespace
}  // namespace tallowmere
