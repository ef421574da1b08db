// What the person at the desk sees of the whole desktop program: fired alerts as
// notifications of the desktop's service (and their click), and the window's keys.
#include <gtest/gtest.h>

#include <csignal>

#include "desktop_program.h"
#include "http_receiver.h"
#include "util/json.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;
using test::DesktopProcess;
using test::wait_until;

// The engine's first cycle comes 30 s after start-up.
constexpr auto kFirstCycle = 60s;

class DeskAlerts : public DesktopProcess {
 protected:
  // Settings with one rule at 1 % on the fixture's volume, English texts.
  std::string config_with_rule(bool desktop_notifications, const std::string& webhook) {
    std::filesystem::create_directories(fixture());
    const Json rule = {{"id", "r1"}, {"driveLetter", fixture().string()}, {"thresholdPercent", 1},
                       {"webhookUrl", webhook}, {"enabled", true}};
    const Json config = {{"general", {{"theme", "dark"}, {"locale", "en"}, {"autoStart", false}}},
                         {"alert", {{"intervalMinutes", 10}, {"desktopNotifications", desktop_notifications}}},
                         {"alertRules", Json::array({rule})}};
    return dump_compact(config);
  }

  // A volume used to less than 1 % cannot show a rule at 1 % firing.
  void SetUp() override {
    std::filesystem::create_directories(fixture());
    const auto space = std::filesystem::space(fixture());
    if ((space.capacity - space.available) * 100 < space.capacity) GTEST_SKIP() << "the scratch volume is nearly empty";
  }

  void end_program() {
    child->send_signal(SIGTERM);
    EXPECT_EQ(child->wait(5s), 0);
  }
};

TEST_F(DeskAlerts, AFiredRuleIsOneNotificationNamingTheVolumeAndItsClickShowsTheWindow) {
  test::FakeTrayWatcher watcher;
  test::FakeNotificationService service;
  ASSERT_TRUE(screen.open());
  // No webhook: the notice alone tells the desk.
  start_with_config(config_with_rule(true, ""));
  const Window window = shown_window();
  ASSERT_NE(window, 0u) << "no window appeared";
  ASSERT_TRUE(watcher.wait_for_item(20s)) << "no tray item registered";
  screen.ask_to_close(window);
  ASSERT_TRUE(wait_until([&] { return !screen.viewable(window); }, 10s)) << "closing did not hide the window";

  ASSERT_TRUE(service.wait_for_calls(1, kFirstCycle)) << logs();
  const auto call = service.calls().front();
  EXPECT_EQ(call.app_name, "塔洛米尔 Tallowmere");
  EXPECT_EQ(call.summary, "Disk space alert");
  EXPECT_TRUE(call.body.starts_with(fixture().string() + " is ")) << call.body;
  EXPECT_TRUE(call.body.ends_with("% full (alert threshold 1%)")) << call.body;
  ASSERT_GE(call.actions.size(), 2u);
  EXPECT_EQ(call.actions[0], "default");
  EXPECT_EQ(call.desktop_entry, "com.temk.tallowmere");
  EXPECT_EQ(call.image_width, 128);
  EXPECT_EQ(call.image_height, 128);

  // The program learns the notification's id from the reply, which may come after a quick click.
  EXPECT_TRUE(wait_until(
      [&] {
        service.click(call.id);
        return wait_until([&] { return screen.viewable(window); }, 500ms);
      },
      10s))
      << "clicking the notification did not show the window";
  // Once per firing: the rule stays quiet until its volume drops below the threshold.
  EXPECT_EQ(service.calls().size(), 1u);
  EXPECT_NE(logs().find("告警已触发: " + fixture().string()), std::string::npos);
  end_program();
}

TEST_F(DeskAlerts, WithTheSettingOffNoNotificationComesAndTheWebhookWorksAsBefore) {
  test::FakeNotificationService service;
  test::HttpReceiver receiver;
  ASSERT_TRUE(screen.open());
  start_with_config(config_with_rule(false, receiver.url()));
  ASSERT_NE(shown_window(), 0u) << "no window appeared";
  ASSERT_TRUE(receiver.wait_for(1, kFirstCycle)) << logs();
  EXPECT_EQ(Json::parse(receiver.requests().front().body)["event"], "disk_usage_alert");
  // The notice would have come before the post.
  EXPECT_TRUE(service.calls().empty());
  end_program();
  EXPECT_TRUE(service.calls().empty());
}

TEST_F(DesktopProcess, CtrlQInTheWindowEndsTheProgramWithCodeZero) {
  ASSERT_TRUE(screen.open());
  start(R"("en")");
  const Window window = shown_window();
  ASSERT_NE(window, 0u) << "no window appeared";
  // The page handles the key once it has loaded; until the program ends, the user tries again.
  std::optional<int> code;
  wait_until(
      [&] {
        screen.click(window, 40, 24);  // the header's brand: gives the page the keyboard, does nothing else
        screen.press_ctrl(window, XK_q);
        return (code = child->wait(2s)).has_value();
      },
      30s);
  ASSERT_TRUE(code) << "still running after Ctrl+Q";
  EXPECT_EQ(*code, 0);
  const auto text = logs();
  EXPECT_NE(text.find("quit asked from the keyboard"), std::string::npos) << text;
  EXPECT_NE(text.find("quit requested"), std::string::npos) << text;
  EXPECT_EQ(text.find("Quit did not finish"), std::string::npos) << text;
}

}  // namespace
}  // namespace tallowmere
