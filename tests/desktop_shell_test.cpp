// The desktop program's behaviour with its window and tray, through fakes of both.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "app/desktop/alert_notice.h"
#include "app/desktop/brand_icon.h"
#include "app/desktop/desktop_shell.h"
#include "app/quit.h"
#include "commands/app_context.h"
#include "log/log.h"
#include "test_support.h"

namespace tallowmere::desktop {
namespace {

// A one-pixel image: width 1, height 1, and four bytes for one RGBA pixel. The shell's icon loader
// returns it whenever icon_error is empty, so the tests check only which calls were made, never
// the pixels.
platform::RgbaImage tiny_icon() { return {1, 1, {1, 2, 3, 4}}; }

// Records each call by name, in order. set_icon answers with icon_result, which is a success
// unless a test stores an error in it.
struct FakeWindow final : MainWindow {
  std::vector<std::string> calls;
  std::expected<void, std::string> icon_result;
  void show_and_focus() override { calls.push_back("show"); }
  void hide() override { calls.push_back("hide"); }
  void set_theme(ResolvedTheme theme) override { calls.push_back(theme == ResolvedTheme::dark ? "dark" : "light"); }
  std::expected<void, std::string> set_icon(const platform::RgbaImage&) override {
    calls.push_back("icon");
    return icon_result;
  }
};

// Writes into the window's own vector by reference, so a single list shows tray and window calls
// interleaved, e.g. "tray icon" then "icon". The fixture declares window before tray, so that
// vector is built first and outlives the tray.
struct FakeTray final : Tray {
  std::vector<std::string>& calls;
  std::expected<void, std::string> icon_result;
  explicit FakeTray(std::vector<std::string>& shared) : calls(shared) {}
  std::expected<void, std::string> set_icon(const platform::RgbaImage&) override {
    calls.push_back("tray icon");
    return icon_result;
  }
  void hide() override { calls.push_back("tray hide"); }
};

class DesktopShellTest : public ::testing::Test {
 protected:
  // logs() reads the files written here; an ASSERT failing in SetUp stops the test before its body
  // runs.
  void SetUp() override { ASSERT_TRUE(log::start_logging(env.log_dir(), std::nullopt)); }
  void TearDown() override { log::stop_logging(); }

  // Both lambdas capture this and read host_available and icon_error only when the shell calls
  // them. A test may therefore change either value after building a shell.
  DesktopShell make_shell(bool with_tray) {
    return DesktopShell({window, with_tray ? &tray : nullptr, quit, [this] { return host_available; },
                         [this]() -> std::expected<platform::RgbaImage, std::string> {
                           if (!icon_error.empty()) return std::unexpected(icon_error);
                           return tiny_icon();
                         }});
  }

  // The flush comes first so lines logged just before are in the files. The text of every file
  // whose name starts with "tallowmere.log." is joined, so a search can match a line in any of
  // them.
  std::string logs() {
    log::flush_log();
    std::string text;
    for (const auto& file : test::files_starting_with(env.log_dir(), "tallowmere.log.")) text += test::read_text(file);
    return text;
  }

  // Keeps the order in which "quit requested" events were recorded, taking each one's
  // details.reason.
  std::vector<std::string> quit_reasons() {
    std::vector<std::string> reasons;
    for (const auto& event : app.diagnostics.snapshot())
      if (event["message"] == "quit requested") reasons.push_back(event["details"]["reason"].get<std::string>());
    return reasons;
  }

  test::ScratchEnv env;
  AppContext app;
  // The watchdog thread outlives a test; it only touches what it owns.
  std::shared_ptr<std::atomic<int>> forced = std::make_shared<std::atomic<int>>(-1);
  // The lambda holds its own copy of the shared_ptr, so a late forced exit still stores into live
  // memory after the fixture is gone. A value of -1 means no exit was ever forced.
  QuitController quit{app, [forced = forced](int code) { forced->store(code); }};
  FakeWindow window;
  FakeTray tray{window.calls};
  bool host_available = true;
  std::string icon_error;
};

// A tray and a reachable host let the window be brought back, so closing only hides it and records
// no quit.
TEST_F(DesktopShellTest, ClosingHidesWhileATrayHostCanBringTheWindowBack) {
  auto shell = make_shell(true);
  shell.close_requested();
  EXPECT_EQ(window.calls, std::vector<std::string>{"hide"});
  EXPECT_TRUE(quit_reasons().empty());
}

// With no host, closing quits whether or not a tray exists. The window gets no call, and each of
// the two shells records its own reason, hence two entries.
TEST_F(DesktopShellTest, ClosingQuitsAndSaysWhyWhenNothingCouldReopenTheWindow) {
  for (bool with_tray : {true, false}) {
    host_available = false;
    auto shell = make_shell(with_tray);
    window.calls.clear();
    shell.close_requested();
    EXPECT_TRUE(window.calls.empty()) << with_tray;
  }
  EXPECT_EQ(quit_reasons(), (std::vector<std::string>{"window closed without tray", "window closed without tray"}));
  EXPECT_NE(logs().find("no StatusNotifierWatcher on the session bus); quitting"), std::string::npos);
}

// An unknown menu id is ignored. Open shows the window and then puts the brand icons on, tray
// before window; Quit records "tray".
TEST_F(DesktopShellTest, MenuOpensTheWindowOrQuitsWithTheTraysReason) {
  auto shell = make_shell(true);
  shell.menu_clicked("something else");
  EXPECT_TRUE(window.calls.empty());
  shell.menu_clicked(kMenuOpen);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"show", "tray icon", "icon"}));
  shell.menu_clicked(kMenuQuit);
  EXPECT_EQ(quit_reasons(), std::vector<std::string>{"tray"});
}

// What the window's thread has yet to run.
std::vector<std::function<void()>> window_tasks;

// The poster only queues each task and returns true, so close and quit act only when the test
// drains window_tasks. Close then hides the window and quit records "keyboard". The global queue
// is cleared afterwards because it outlives the test.
TEST_F(DesktopShellTest, WindowKeysQuitAsTheTrayAndCloseAsTheButtonOnTheWindowsThread) {
  auto shell = make_shell(true);
  WindowControls controls;
  connect_window_controls(controls, shell, [](std::function<void()> task) {
    window_tasks.push_back(std::move(task));
    return true;
  });
  controls.close();
  controls.quit();
  // Nothing happens on the caller's (a command's) thread.
  EXPECT_TRUE(window.calls.empty());
  EXPECT_TRUE(quit_reasons().empty());
  for (const auto& task : window_tasks) task();
  window_tasks.clear();
  EXPECT_EQ(window.calls, std::vector<std::string>{"hide"});
  EXPECT_EQ(quit_reasons(), std::vector<std::string>{"keyboard"});
  EXPECT_NE(logs().find("quit asked from the keyboard"), std::string::npos);
}

// Each set_theme call and each desktop change under system gives a theme call followed by "icon".
// The desktop change made under light and the one made under dark add nothing: 3 + 2 = 5 pairs.
TEST_F(DesktopShellTest, TheThemeFollowsTheDesktopOnlyUnderSystem) {
  auto shell = make_shell(false);
  shell.set_theme(ThemePreference::light, ResolvedTheme::light);
  shell.desktop_colour_scheme_changed(false);
  shell.set_theme(ThemePreference::system, ResolvedTheme::light);
  shell.desktop_colour_scheme_changed(false);
  shell.desktop_colour_scheme_changed(true);
  shell.set_theme(ThemePreference::dark, ResolvedTheme::dark);
  shell.desktop_colour_scheme_changed(true);
  // Every theme change puts the brand icon on again.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"light", "icon", "light", "icon", "dark", "icon", "light", "icon",
                                                    "dark", "icon"}));
}

// Each case builds a fresh shell over the same fakes. A decoding failure reaches neither fake. A
// tray refusal stops before the window is asked. A window refusal comes after both calls.
TEST_F(DesktopShellTest, BrandIconsGoOnTheTrayFirstAndAFailureIsLoggedOnce) {
  struct Case {
    const char* name;
    std::string decode_error;
    bool tray_fails;
    bool window_fails;
    std::vector<std::string> calls;
    const char* logged;  // null: nothing logged
  };
  const Case cases[] = {
      {"both take it", "", false, false, {"tray icon", "icon"}, nullptr},
      {"decoding fails", "PNG header: bad signature", false, false, {}, "PNG header: bad signature"},
      {"tray refuses", "", true, false, {"tray icon"}, "tray refuses"},
      {"window refuses", "", false, true, {"tray icon", "icon"}, "window refuses"},
  };
  for (const auto& c : cases) {
    window.calls.clear();
    icon_error = c.decode_error;
    tray.icon_result = c.tray_fails ? std::expected<void, std::string>(std::unexpected("tray refuses")) : std::expected<void, std::string>();
    window.icon_result = c.window_fails ? std::expected<void, std::string>(std::unexpected("window refuses")) : std::expected<void, std::string>();
    make_shell(true).apply_brand_icons();
    EXPECT_EQ(window.calls, c.calls) << c.name;
    if (c.logged != nullptr) {
      EXPECT_NE(logs().find(std::string("WARN tallowmere_lib: Failed to apply Windows brand icons: ") + c.logged),
                std::string::npos)
          << c.name;
    }
  }
  // Without a tray the window still gets the icon.
  window.calls.clear();
  // The tray is set to refuse, but a shell built without a tray never asks it, so only the
  // window's call appears.
  tray.icon_result = std::unexpected("tray refuses");
  window.icon_result = {};
  make_shell(false).apply_brand_icons();
  EXPECT_EQ(window.calls, std::vector<std::string>{"icon"});
}

// true selects the Chinese texts, false the English ones, for all three fields.
TEST(TrayTexts, FollowTheMenuLanguage) {
  EXPECT_EQ(tray_texts(true).open, "打开塔洛米尔");
  EXPECT_EQ(tray_texts(true).quit, "退出");
  EXPECT_EQ(tray_texts(true).tooltip, "塔洛米尔 Tallowmere - 磁盘空间分析与安全清理");
  EXPECT_EQ(tray_texts(false).open, "Open Tallowmere");
  EXPECT_EQ(tray_texts(false).quit, "Quit");
  EXPECT_EQ(tray_texts(false).tooltip, "Tallowmere - Disk space analyzer & safe cleaner");
}

// Both texts name the volume, its used percent and the threshold. The notifier reads the atomic
// flag at each notify, so flipping zh_now between the calls switches the second notice to Chinese.
TEST(AlertNoticeTexts, NameTheVolumeHowFullAndTheThresholdInTheTraysLanguage) {
  const AlertNotice notice{"/srv/data", 93, 90};
  const auto zh = alert_notice_texts(notice, true);
  EXPECT_EQ(zh.title, "磁盘空间告警");
  EXPECT_EQ(zh.body, "/srv/data 已用 93%，达到告警阈值 90%");
  const auto en = alert_notice_texts(notice, false);
  EXPECT_EQ(en.title, "Disk space alert");
  EXPECT_EQ(en.body, "/srv/data is 93% full (alert threshold 90%)");

  // The notifier asks the language at each notice: a language saved meanwhile counts.
  std::atomic<bool> zh_now{false};
  std::vector<NoticeTexts> shown;
  DesktopAlertNotifier notifier(zh_now, [&](const NoticeTexts& texts) { shown.push_back(texts); });
  notifier.notify(notice);
  zh_now = true;
  notifier.notify(notice);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, "Disk space alert");
  EXPECT_EQ(shown[1].body, zh.body);
}

// An RGBA image of 512 × 512 has 4 bytes per pixel. Byte 3 is the top-left pixel's alpha. The
// centre is row 256, column 256: (256·512 + 256)·4, plus 3 for its alpha.
TEST(BrandIcon, IsA512SquareRgbaImageWithTransparentCorners) {
  auto icon = decode_brand_icon();
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ(icon->width, 512u);
  EXPECT_EQ(icon->height, 512u);
  ASSERT_EQ(icon->pixels.size(), 512u * 512u * 4u);
  EXPECT_EQ(icon->pixels[3], 0) << "top-left corner is see-through";
  const std::size_t centre = (256u * 512u + 256u) * 4u;
  EXPECT_EQ(icon->pixels[centre + 3], 255) << "the middle is opaque";
}

}  // namespace
}  // namespace tallowmere::desktop
