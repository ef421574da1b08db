// The alert engine: rules fired and re-armed against a real receiver, cycles
// driven through a counting pause instead of real waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "alert/engine.h"
#include "alert/message.h"
#include "alert/notifier.h"
#include "http_receiver.h"
#include "log_support.h"
#include "test_support.h"
#include "util/json.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;
using platform::VolumeSpace;

const SystemTime kNoon = std::chrono::sys_days{std::chrono::year{2026} / 3 / 7} + 12h + 1s + 123456789ns;

// A drive of 1000 bytes with `used` of them in use, so 939 reads as 93.9 %.
VolumeSpace per_mille(std::uint64_t used) { return {1000, 1000 - used}; }

// The folder the engine measures for a drive: the drive with one platform separator after it.
std::string measured(const char* drive) { return drive + std::string(1, platform::kPathSeparator); }

// A drive written with '/' as the platform writes it.
std::string native(std::string path) {
  std::replace(path.begin(), path.end(), '/', platform::kPathSeparator);
  return path;
}

AlertRule rule_for(const std::string& url, std::uint8_t threshold = 90, const std::string& drive = "/data",
                   const std::string& id = "r1") {
  return AlertRule{id, drive, threshold, url, true};
}

// Keeps every notice it is given.
struct RecordingNotifier final : AlertNotifier {
  void notify(const AlertNotice& notice) override { notices.push_back(notice); }
  std::vector<AlertNotice> notices;
};

// Alert lines of the log from the level on ("INFO tallowmere_lib::alert: ...").
class AlertLog : public test::ScratchLogTest {
 protected:
  std::vector<std::string> alert_lines() {
    std::vector<std::string> lines = logged_lines();
    std::erase_if(lines, [](const std::string& line) { return !line.contains(" tallowmere_lib::alert: "); });
    return lines;
  }
};

// ---- the message ----------------------------------------------------------------

TEST(AlertMessage, MembersInByteOrderCompact) {
  EXPECT_EQ(alert_message_body("/data", per_mille(939), 90, kNoon),
            R"({"app":"Tallowmere","drive":"/data","event":"disk_usage_alert","freeBytes":61,)"
            R"("thresholdPercent":90,"time":"2026-03-07T12:00:01.1234567Z","totalBytes":1000,"usedPercent":93})");
}

TEST(AlertMessage, TimeKeepsAtMostSevenFractionDigits) {
  const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
      {123456789ns, "2026-03-07T12:00:01.1234567Z"},
      {500ns, "2026-03-07T12:00:01.0000005Z"},
      {99ns, "2026-03-07T12:00:01Z"},  // below the clock's step
      {0ns, "2026-03-07T12:00:01Z"},
      {100ms, "2026-03-07T12:00:01.1Z"},
  };
  const SystemTime second = std::chrono::sys_days{std::chrono::year{2026} / 3 / 7} + 12h + 1s;
  for (const auto& [fraction, time] : cases) {
    const auto body = Json::parse(alert_message_body("/", per_mille(1), 1, second + fraction));
    EXPECT_EQ(body["time"], time) << fraction.count();
  }
}

TEST(AlertMessage, UsedPercentIsTruncatedAndNeverWraps) {
  struct Case {
    VolumeSpace space;
    std::uint32_t used;
  };
  const Case cases[] = {
      {{1000, 61}, 93},   {{1000, 0}, 100},   {{1000, 1000}, 0},
      {{1000, 2000}, 0},  // more free than total: 0, not a wrapped difference
      {{3, 1}, 66},       {{UINT64_MAX, 0}, 100},
      // Exact shares stay exact (in doubles 29 % of 100 comes out as 28.999…).
      {{100, 71}, 29},    {{1000, 710}, 29},  {{UINT64_MAX, UINT64_MAX / 100 * 71}, 29},
  };
  for (const auto& c : cases) EXPECT_EQ(used_percent(c.space), c.used) << c.space.total_bytes << " " << c.space.free_bytes;
}

// Where the system counts used apart from available (Linux), the share is df's:
// used over used plus available, rounded up, whatever root keeps in reserve.
TEST(AlertMessage, UsedPercentWithUsedBytesIsDfsShare) {
  struct Case {
    VolumeSpace space;
    std::uint32_t used;
  };
  const Case cases[] = {
      // 20 used, 75 available, 5 reserved for root of 100: df says 22 %, not 25 %.
      {{100, 75, 20}, 22},
      {{100, 80, 20}, 20},           // exact shares stay exact
      {{1000, 0, 950}, 100},         // only the reserve left
      {{1000, 999, 1}, 1},           // any use shows
      {{1000, 1000, 0}, 0},
      {{0, 0, 0}, 0},                // nothing at all: 0, not a division by zero
      {{UINT64_MAX, UINT64_MAX / 2, UINT64_MAX / 2}, 50},
  };
  for (const auto& c : cases) EXPECT_EQ(used_percent(c.space), c.used) << *c.space.used_bytes << " " << c.space.free_bytes;
}

// ---- one rule -------------------------------------------------------------------------

class AlertRuleCheck : public AlertLog {
 protected:
  // Evaluates `rule` once on a drive that measures `space` (nullopt: the query fails).
  void check(const AlertRule& rule, std::optional<VolumeSpace> space, AlertNotifier* notifier = nullptr) {
    AlertProbes probes;
    probes.volume_space = [&](const std::string& root) {
      roots.push_back(root);
      return space;
    };
    probes.now = [] { return kNoon; };
    evaluate_alert_rule(rule, armed, probes, notifier);
  }
  // ... or that has `used` of its 1000 bytes in use.
  void check(const AlertRule& rule, std::uint64_t used, AlertNotifier* notifier = nullptr) {
    check(rule, per_mille(used), notifier);
  }

  Json last_body() const {
    const auto seen = receiver.requests();
    return seen.empty() ? Json() : Json::parse(seen.back().body);
  }

  test::HttpReceiver receiver;
  ArmedTable armed;
  std::vector<std::string> roots;
};

TEST_F(AlertRuleCheck, FiresOnceAndReArmsMoreThanTwoPointsBelow) {
  struct Step {
    std::uint64_t used;
    bool sent;
    const char* line;
  };
  const Step steps[] = {
      {939, true, "INFO tallowmere_lib::alert: 告警已触发: /data 93% >= 90%"},
      {935, false, nullptr},  // still above: quiet
      {885, false, nullptr},  // 88 + 2 is not below 90
      {875, false, "INFO tallowmere_lib::alert: 告警复位: /data 87% < 90%"},
      {875, false, nullptr},  // armed, below: nothing to do
      {905, true, "INFO tallowmere_lib::alert: 告警已触发: /data 90% >= 90%"},
  };
  const auto rule = rule_for(receiver.url());
  std::size_t requests = 0;
  std::size_t lines = 0;
  for (const auto& step : steps) {
    check(rule, step.used);
    requests += step.sent;
    ASSERT_EQ(receiver.requests().size(), requests) << step.used;
    if (step.sent) {
      EXPECT_EQ(last_body()["usedPercent"], step.used / 10);
    }
    const auto logged = alert_lines();
    if (step.line) {
      ASSERT_EQ(logged.size(), ++lines) << step.used;
      EXPECT_EQ(logged.back(), step.line);
    }
    EXPECT_EQ(logged.size(), lines) << step.used;
  }
  const auto request = receiver.requests().front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.headers.at("content-type"), "application/json");
}

TEST_F(AlertRuleCheck, ThresholdIsClampedToOneThroughNinetyNine) {
  struct Case {
    std::uint8_t threshold;
    std::uint64_t used;
    std::optional<int> sent_threshold;  // nullopt: nothing sent
  };
  const Case cases[] = {
      {0, 5, std::nullopt},  // 0 % used is below the effective 1
      {0, 15, 1},
      {150, 985, std::nullopt},  // 98 % is below the effective 99
      {150, 995, 99},
      {255, 1000, 99},
      {99, 995, 99},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto before = receiver.requests().size();
    check(rule_for(receiver.url(), c.threshold, "/data", "rule" + std::to_string(n++)), c.used);
    if (!c.sent_threshold) {
      EXPECT_EQ(receiver.requests().size(), before) << int(c.threshold) << " at " << c.used;
      continue;
    }
    ASSERT_EQ(receiver.requests().size(), before + 1) << int(c.threshold) << " at " << c.used;
    EXPECT_EQ(last_body()["thresholdPercent"], *c.sent_threshold);
  }
}

TEST_F(AlertRuleCheck, LowThresholdsNeverReArm) {
  const std::pair<std::uint8_t, bool> cases[] = {{1, false}, {2, false}, {3, true}};
  for (const auto& [threshold, rearms] : cases) {
    const auto rule = rule_for(receiver.url(), threshold, "/data", "low" + std::to_string(threshold));
    check(rule, 500);
    ASSERT_EQ(armed.find(rule.id), false) << int(threshold);
    check(rule, 0);  // an empty drive
    EXPECT_EQ(armed.find(rule.id), rearms) << int(threshold);
  }
}

TEST_F(AlertRuleCheck, FailedPostIsLoggedAndSentAgain) {
  const auto rule = rule_for(receiver.url());
  receiver.respond(500);
  check(rule, 950);
  check(rule, 950);
  EXPECT_EQ(receiver.requests().size(), 2u);
  EXPECT_EQ(armed.find(rule.id), true);
  receiver.respond(200);
  check(rule, 950);
  EXPECT_EQ(receiver.requests().size(), 3u);
  EXPECT_EQ(armed.find(rule.id), false);
  EXPECT_EQ(alert_lines(), (std::vector<std::string>{
                               "WARN tallowmere_lib::alert: webhook 发送失败（下轮重试）: HTTP 500",
                               "WARN tallowmere_lib::alert: webhook 发送失败（下轮重试）: HTTP 500",
                               "INFO tallowmere_lib::alert: 告警已触发: /data 95% >= 90%",
                           }));

  // A receiver that is not there: the client's own text.
  const auto gone = rule_for("http://127.0.0.1:1/hook", 90, "/data", "gone");
  check(gone, 950);
  const auto lines = alert_lines();
  EXPECT_TRUE(lines.back().starts_with("WARN tallowmere_lib::alert: webhook 发送失败（下轮重试）: ")) << lines.back();
  EXPECT_GT(lines.back().size(), std::string("WARN tallowmere_lib::alert: webhook 发送失败（下轮重试）: ").size());
  EXPECT_EQ(armed.find(gone.id), true);
}

TEST_F(AlertRuleCheck, AddressWithoutSchemeIsAFailedPostThatReachesNoOne) {
  const std::string url = receiver.url();
  const auto rule = rule_for(url.substr(url.find("//") + 2));  // "127.0.0.1:PORT/hook"
  check(rule, 950);
  EXPECT_TRUE(receiver.requests().empty());
  EXPECT_EQ(armed.find(rule.id), true);
  const auto lines = alert_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("WARN tallowmere_lib::alert: webhook 发送失败（下轮重试）: not an http or https address"))
      << lines[0];
}

TEST_F(AlertRuleCheck, PassedOverRulesLeaveNoTrace) {
  struct Case {
    const char* name;
    AlertRule rule;
    std::optional<VolumeSpace> space;
    bool measured;
  };
  auto disabled = rule_for(receiver.url());
  disabled.enabled = false;
  const Case cases[] = {
      {"disabled", disabled, per_mille(1000), false},
      {"no webhook", rule_for(""), per_mille(1000), false},
      {"query fails", rule_for(receiver.url()), std::nullopt, true},
      {"total 0", rule_for(receiver.url()), VolumeSpace{0, 0}, true},
  };
  for (const auto& c : cases) {
    roots.clear();
    check(c.rule, c.space);
    EXPECT_EQ(roots.size(), c.measured ? 1u : 0u) << c.name;
    EXPECT_EQ(armed.find(c.rule.id), std::nullopt) << c.name;
  }
  EXPECT_TRUE(receiver.requests().empty());
  EXPECT_TRUE(alert_lines().empty());
}

TEST_F(AlertRuleCheck, DriveRootHasOneTrailingSeparatorAndThePayloadTheDriveAsConfigured) {
  const std::pair<std::string, std::string> cases[] = {{native("/"), native("/")},
                                                       {native("/data"), native("/data/")},
                                                       {native("/data//"), native("/data/")},
                                                       {"C:", native("C:/")}};
  for (const auto& [drive, root] : cases) {
    roots.clear();
    check(rule_for(receiver.url(), 90, drive, /*id=*/drive), 950);
    ASSERT_EQ(roots, std::vector<std::string>{root}) << drive;
    EXPECT_EQ(last_body()["drive"], drive);
    EXPECT_EQ(alert_lines().back(), std::string("INFO tallowmere_lib::alert: 告警已触发: ") + drive + " 95% >= 90%");
  }
}

TEST_F(AlertRuleCheck, StateBelongsToTheRuleId) {
  check(rule_for(receiver.url(), 90, "/data", "a"), 950);
  // The same id with another drive and threshold: still fired, so quiet.
  check(rule_for(receiver.url(), 50, "/other", "a"), 950);
  EXPECT_EQ(receiver.requests().size(), 1u);
  check(rule_for(receiver.url(), 90, "/data", "b"), 950);
  EXPECT_EQ(receiver.requests().size(), 2u);
}

TEST_F(AlertRuleCheck, NoticeComesOncePerFiringWhateverTheWebhookDoes) {
  RecordingNotifier desk;
  const auto rule = rule_for(receiver.url());
  receiver.respond(500);
  check(rule, 939, &desk);  // fires; the post fails and is tried again,
  check(rule, 950, &desk);  // but the desk heard of it once
  EXPECT_EQ(receiver.requests().size(), 2u);
  receiver.respond(200);
  check(rule, 950, &desk);
  check(rule, 875, &desk);  // re-armed
  check(rule, 915, &desk);  // fires again
  EXPECT_EQ(desk.notices, (std::vector<AlertNotice>{{"/data", 93, 90}, {"/data", 91, 90}}));
  EXPECT_EQ(receiver.requests().size(), 4u);
}

TEST_F(AlertRuleCheck, WithANotifierARuleWithoutWebhookFiresOnTheNoticeAlone) {
  RecordingNotifier desk;
  const auto rule = rule_for("", 150);  // clamped to 99
  check(rule, 1000, &desk);
  check(rule, 1000, &desk);
  EXPECT_EQ(desk.notices, (std::vector<AlertNotice>{{"/data", 100, 99}}));
  EXPECT_EQ(armed.find(rule.id), false);
  EXPECT_EQ(alert_lines(), std::vector<std::string>{"INFO tallowmere_lib::alert: 告警已触发: /data 100% >= 99%"});

  // Disabled, below the threshold, or not measurable: no notice.
  auto disabled = rule_for("", 90, "/off", "off");
  disabled.enabled = false;
  check(disabled, 1000, &desk);
  check(rule_for("", 90, "/low", "low"), 100, &desk);
  check(rule_for("", 90, "/gone", "gone"), std::nullopt, &desk);
  EXPECT_EQ(desk.notices.size(), 1u);
  EXPECT_EQ(armed.find("off"), std::nullopt);
}

// ---- the engine's loop ------------------------------------------------------------------

// Runs the engine on the test's thread. Pauses are only counted; the drive is
// at levels[k] in cycle k, and the engine is stopped in the pause after the last
// level (or in pause number stop_at_pause).
struct EngineRun {
  AppState state;
  ArmedTable armed;
  StopFlag stop;
  std::vector<std::uint64_t> levels;
  std::size_t stop_at_pause = 0;
  std::function<void(std::size_t cycles_done)> between_cycles;
  AlertNotifier* notifier = nullptr;

  std::vector<std::chrono::seconds> pauses;
  std::vector<std::size_t> cycle_starts;  // pauses before each cycle's first measurement
  std::vector<std::string> roots;

  void run() {
    AlertEngineDeps deps;
    deps.sleep = [this](std::chrono::seconds duration) {
      pauses.push_back(duration);
      if (pauses.size() > 10'000) throw std::runtime_error("the engine does not stop");
      if (pauses.size() == stop_at_pause) stop.request();
      if (!cycle_starts.empty() && cycle_starts.back() + 1 == pauses.size()) {
        if (between_cycles) between_cycles(cycle_starts.size());
        if (cycle_starts.size() == levels.size()) stop.request();
      }
    };
    deps.probes.volume_space = [this](const std::string& root) -> std::optional<VolumeSpace> {
      if (cycle_starts.empty() || cycle_starts.back() != pauses.size()) cycle_starts.push_back(pauses.size());
      roots.push_back(root);
      if (roots.size() > 10'000) throw std::runtime_error("the engine never pauses");
      const auto cycle = cycle_starts.size() - 1;
      if (cycle >= levels.size()) {
        ADD_FAILURE() << "measured in cycle " << cycle;
        return std::nullopt;
      }
      return per_mille(levels[cycle]);
    };
    deps.probes.now = [] { return kNoon; };
    deps.notifier = notifier;
    run_alert_engine(state, stop, armed, deps);
  }
};

class AlertEngine : public AlertLog {};

TEST_F(AlertEngine, StopDuringTheStartUpDelayEndsWithinOnePause) {
  for (std::size_t stop_at : {0u, 1u, 3u, 6u}) {
    EngineRun run;
    run.state.config.alertRules = {rule_for("http://127.0.0.1:1/hook")};
    run.stop_at_pause = stop_at;
    if (stop_at == 0) run.stop.request();
    run.run();
    EXPECT_EQ(run.pauses.size(), stop_at);
    EXPECT_TRUE(run.roots.empty()) << stop_at;
  }
  EXPECT_EQ(alert_lines(), std::vector<std::string>(4, "INFO tallowmere_lib::alert: 告警引擎退出"));
}

TEST_F(AlertEngine, CyclesWaitIntervalMinutesInFiveSecondPauses) {
  const std::pair<std::uint32_t, std::size_t> cases[] = {{0, 12}, {1, 12}, {2, 24}};
  for (const auto& [minutes, pauses_per_cycle] : cases) {
    EngineRun run;
    run.state.config.alert.intervalMinutes = minutes;
    run.state.config.alertRules = {rule_for("http://127.0.0.1:1/hook", 90, "/data")};
    run.levels = {100, 100, 100};
    run.run();
    EXPECT_EQ(run.cycle_starts, (std::vector<std::size_t>{6, 6 + pauses_per_cycle, 6 + 2 * pauses_per_cycle}))
        << minutes;
    EXPECT_EQ(run.pauses.size(), 6 + 2 * pauses_per_cycle + 1) << minutes;
    EXPECT_EQ(run.pauses, std::vector<std::chrono::seconds>(run.pauses.size(), 5s)) << minutes;
  }
}

TEST_F(AlertEngine, FiresReArmsAndFiresAgainAcrossCycles) {
  test::HttpReceiver receiver;
  auto disabled = rule_for(receiver.url(), 90, "/off", "off");
  disabled.enabled = false;
  EngineRun run;
  run.state.config.alertRules = {disabled, rule_for("", 90, "/nowhere", "no-url"), rule_for(receiver.url())};
  run.levels = {939, 935, 885, 875, 939};
  run.run();

  EXPECT_EQ(run.roots, std::vector<std::string>(5, measured("/data")));
  ASSERT_EQ(receiver.requests().size(), 2u);
  for (const auto& request : receiver.requests())
    EXPECT_EQ(request.body,
              R"({"app":"Tallowmere","drive":"/data","event":"disk_usage_alert","freeBytes":61,)"
              R"("thresholdPercent":90,"time":"2026-03-07T12:00:01.1234567Z","totalBytes":1000,"usedPercent":93})");
  EXPECT_EQ(alert_lines(), (std::vector<std::string>{
                               "INFO tallowmere_lib::alert: 告警已触发: /data 93% >= 90%",
                               "INFO tallowmere_lib::alert: 告警复位: /data 87% < 90%",
                               "INFO tallowmere_lib::alert: 告警已触发: /data 93% >= 90%",
                               "INFO tallowmere_lib::alert: 告警引擎退出",
                           }));
  EXPECT_EQ(run.armed.find("off"), std::nullopt);
  EXPECT_EQ(run.armed.find("no-url"), std::nullopt);
  EXPECT_EQ(run.armed.find("r1"), false);
}

TEST_F(AlertEngine, FailedPostIsSentAgainNextCycle) {
  test::HttpReceiver receiver;
  receiver.respond(500);
  EngineRun run;
  run.state.config.alertRules = {rule_for(receiver.url())};
  run.levels = {950, 950, 950};
  run.between_cycles = [&](std::size_t done) {
    if (done == 2) receiver.respond(200);
  };
  run.run();
  EXPECT_EQ(receiver.requests().size(), 3u);
  EXPECT_EQ(alert_lines(), (std::vector<std::string>{
                               "WARN tallowmere_lib::alert: webhook 发送失败（下轮重试）: HTTP 500",
                               "WARN tallowmere_lib::alert: webhook 发送失败（下轮重试）: HTTP 500",
                               "INFO tallowmere_lib::alert: 告警已触发: /data 95% >= 90%",
                               "INFO tallowmere_lib::alert: 告警引擎退出",
                           }));
}

TEST_F(AlertEngine, ConfigurationChangesCountFromTheNextCycle) {
  EngineRun run;
  run.state.config.alert.intervalMinutes = 1;
  run.state.config.alertRules = {rule_for("http://127.0.0.1:1/hook", 99, "/a")};
  run.levels = {0, 0, 0};
  run.between_cycles = [&](std::size_t done) {
    if (done != 1) return;
    std::lock_guard lock(run.state.config_mutex);
    run.state.config.alert.intervalMinutes = 2;
    run.state.config.alertRules.push_back(rule_for("http://127.0.0.1:1/hook", 99, "/b", "r2"));
  };
  run.run();
  EXPECT_EQ(run.cycle_starts, (std::vector<std::size_t>{6, 18, 42}));
  EXPECT_EQ(run.roots,
            (std::vector<std::string>{measured("/a"), measured("/a"), measured("/b"), measured("/a"), measured("/b")}));
}

TEST_F(AlertEngine, TheSettingDecidesEachCycleWhetherTheDeskHearsOfFirings) {
  test::HttpReceiver receiver;
  RecordingNotifier desk;
  EngineRun run;
  run.notifier = &desk;
  run.state.config.alert.desktopNotifications = false;
  run.state.config.alertRules = {rule_for(receiver.url(), 90, "/data", "a"), rule_for("", 90, "/data", "b")};
  run.levels = {950, 800, 950};
  run.between_cycles = [&](std::size_t done) {
    if (done != 2) return;
    std::lock_guard lock(run.state.config_mutex);
    run.state.config.alert.desktopNotifications = true;
  };
  run.run();
  // Off: the webhook as ever, the rule without one passed over. On: both shown.
  EXPECT_EQ(receiver.requests().size(), 2u);
  EXPECT_EQ(desk.notices, (std::vector<AlertNotice>{{"/data", 95, 90}, {"/data", 95, 90}}));
  EXPECT_EQ(run.armed.find("b"), false);
}

// ---- the engine's thread -------------------------------------------------------------------

TEST_F(AlertEngine, HandleStopsTheThreadOnceWhoeverAsks) {
  AppState state;
  auto engine = start_alert_engine(state);
  ASSERT_TRUE(engine) << engine.error();
  auto& handle = **engine;
  std::thread other([&] { handle.stop_and_join(); });
  handle.stop_and_join();
  other.join();
  handle.stop_and_join();
  EXPECT_EQ(alert_lines(), std::vector<std::string>{"INFO tallowmere_lib::alert: 告警引擎退出"});
}

}  // namespace
}  // namespace tallowmere
