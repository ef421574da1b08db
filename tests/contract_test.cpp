// The page's contract with the back end, pinned: one real reply per command and one payload
// per event, produced through the router and the workers in a scratch home, must equal the
// samples in ui/src/contract.samples.ts, which the page's type check holds against api.ts.
// So a key renamed here fails this test, and a key renamed in api.ts fails the type check.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "commands/app_context.h"
#include "commands/link_guard.h"
#include "commands/router.h"
#include "http_receiver.h"
#include "platform/platform.h"
#include "test_support.h"

namespace tallowmere {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kSamplesFile = fs::path(__FILE__).parent_path().parent_path() / "ui" / "src" / "contract.samples.ts";
constexpr const char* kUpdateVariable = "TALLOWMERE_UPDATE_CONTRACT";

constexpr std::string_view kFileHead =
    "// One real reply per command and one payload per event, written by tests/contract_test.cpp from\n"
    "// the back end itself; values that differ between runs are normalised and arrays keep their\n"
    "// first element. Do not edit: after a deliberate change to the contract, rewrite it with\n"
    "//   TALLOWMERE_UPDATE_CONTRACT=1 <build folder>/tallowmere_tests --gtest_filter='Contract.*'\n"
    "// `satisfies` holds every key against api.ts, so the page's type check fails on a rename.\n"
    "import type { ContractSamples } from './api'\n"
    "\n"
    "export const samples = ";
constexpr std::string_view kFileTail = " satisfies ContractSamples\n";

constexpr std::uint64_t kMiB = 1'048'576;

// Every event the back end sends, in the order the samples list them.
constexpr const char* kEvents[] = {"scan:progress", "scan:done",       "scan:error", "dedupe:progress",
                                   "dedupe:done",   "clean:scan-done", "clean:done"};

// The first payload of each event name.
class FirstEvents {
 public:
  explicit FirstEvents(EventHub& hub)
      : hub_(hub), id_(hub.subscribe([this](std::string_view name, const Json& payload) {
          std::lock_guard lock(mutex_);
          first_.try_emplace(std::string(name), payload);
          arrived_.notify_all();
        })) {}
  ~FirstEvents() { hub_.unsubscribe(id_); }

  std::optional<Json> wait_for(const std::string& name) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, 30s, [&] { return first_.contains(name); })) return std::nullopt;
    return first_.at(name);
  }

 private:
  EventHub& hub_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<std::string, Json> first_;
  std::uint64_t id_;  // last: subscribed once the rest is in place
};

// Values that differ between runs and machines, by key: volume figures, timings, progress
// counts and time stamps. Each is written as its stand-in when it has the stand-in's JSON
// type, so a changed type still shows.
const std::pair<std::string_view, Json> kStandIns[] = {
    {"totalBytes", 0},
    {"freeBytes", 0},
    {"usedBytes", 0},
    {"total_bytes", 0},
    {"free_bytes", 0},
    {"usedPercent", 0},
    {"elapsedMs", 0},
    {"files", 0},
    {"dirs", 0},
    {"bytes", 0},
    {"date", "2026-01-01"},
    {"generatedAt", "2026-01-01T00:00:00Z"},
    {"ts", "2026-01-01T00:00:00Z"},
};

bool same_kind(const Json& a, const Json& b) { return a.type() == b.type() || (a.is_number() && b.is_number()); }

// Makes a reply or payload the same from run to run while keeping every key and JSON type.
struct Normaliser {
  // Replaced wherever they occur in a string, in this order.
  std::vector<std::pair<std::string, std::string>> texts;

  Json operator()(const Json& value, std::string_view key = {}) const {
    if (value.is_object()) {
      Json out = Json::object();
      for (const auto& [k, v] : value.items()) out[k] = (*this)(v, k);
      return out;
    }
    // One element shows the shape of them all; the others may come in any order.
    if (value.is_array()) return value.empty() ? value : Json::array({(*this)(value.front())});
    for (const auto& [k, stand_in] : kStandIns)
      if (k == key && same_kind(value, stand_in)) return stand_in;
    if (!value.is_string()) return value;
    std::string text = value.get<std::string>();
    for (const auto& [from, to] : texts)
      for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
  }
};

class Contract : public ::testing::Test {
 protected:
  Contract() : router(app), events(app.events) {
    drive = env.root() / "drive";
    test::write_text(drive / "video.mkv", std::string(3 * kMiB, 'v'));
    test::write_text(drive / "song.mp3", std::string(kMiB, 's'));
    test::write_text(drive / "backup" / "song.mp3", std::string(kMiB, 's'));
    // The cleaner's thumbnail rule looks in the scratch home's cache.
    test::write_text(env.root() / ".cache" / "thumbnails" / "normal" / "cache.png", std::string(4096, 't'));
    fs::create_directories(env.root() / "Downloads");
    app.extra_drives = {drive.string()};
    app.set_window_theme = [](ThemePreference, ResolvedTheme) {};
    // As a host with a window sets them; here they only count.
    app.window_controls = {[this] { ++window_asks; }, [this] { ++window_asks; }};
    // Every reading is a second later, so each folder the walk lists reports progress.
    app.walk_options.now = [this] { return std::chrono::steady_clock::time_point(clock_seconds += 1s); };

    normalise.texts = {{receiver.url(), "http://127.0.0.1:9/hook"}};
    if (auto downloads = platform::download_dir())
      normalise.texts.emplace_back(downloads->string(), "/scratch/Downloads");
    normalise.texts.emplace_back(env.root().string(), "/scratch");
  }

  // Runs the command, which must succeed; its first reply becomes the sample. `stand_in`
  // replaces a reply that differs between machines, when it has the same JSON type.
  Json call(const std::string& name, const Json& args = Json::object(), std::optional<Json> stand_in = {}) {
    const CommandReply reply = router.dispatch(name, dump_compact(args));
    EXPECT_EQ(reply.status, ReplyStatus::ok) << name << ": " << reply.value;
    if (!commands.contains(name)) {
      Json sample = normalise(reply.value);
      if (stand_in && same_kind(*stand_in, sample)) sample = *stand_in;
      commands[name] = Json{{"args", normalise(args)}, {"reply", std::move(sample)}};
    }
    return reply.value;
  }

  Json await(const std::string& event) {
    auto payload = events.wait_for(event);
    if (!payload) ADD_FAILURE() << "no " << event;
    return payload.value_or(Json());
  }

  void wait_until_no_scan_runs() {
    for (int i = 0; i < 2000 && app.scan_cancel.is_running(); ++i) std::this_thread::sleep_for(5ms);
  }

  // Every command of the table, in a home where each succeeds.
  void run_every_command() {
    const std::string root = drive.string();
    const Json rule = {{"id", "rule-1"},
                       {"driveLetter", root},
                       {"thresholdPercent", 90},
                       {"webhookUrl", "http://127.0.0.1:9/hook"},
                       {"enabled", true}};
    call("save_general", {{"general", {{"theme", "dark"}, {"locale", "zh-CN"}, {"autoStart", false}}}});
    call("save_scan_settings", {{"scan", {{"skipNetworkDrives", true}, {"fileSizeThresholdMb", 10}}}});
    call("save_alert_settings",
         {{"alert", {{"intervalMinutes", 10}, {"desktopNotifications", true}}}, {"alertRules", Json::array({rule})}});
    call("save_enterprise_settings", {{"enterprise", {{"reportWebhookUrl", receiver.url()}}}});
    call("save_locale", {{"locale", "zh-CN"}});
    call("save_clean_rules",
         {{"cleanRules", Json::array({{{"id", "user-1"}, {"folder", (drive / "backup").string()}, {"pattern", "*.log"},
                                       {"minAgeDays", 7}}})}});
    call("get_config");
    call("apply_app_theme", {{"preference", "system"}});
    call("is_portable");
    call("supports_autostart");
    call("is_admin", Json::object(), false);
    call("open_url", {{"url", "https://" + std::string(kOfficialHost) + "/"}});
    call("window_quit");
    call("window_close");
    EXPECT_EQ(window_asks, 2);

    Json drives = call("list_drives");
    // The machine's own volumes differ everywhere: the sample is the folder added as a drive.
    for (const Json& d : drives)
      if (d["letter"] == root) commands["list_drives"]["reply"] = Json::array({normalise(d)});

    call("scan_start", {{"drive", root}, {"useMft", true}});
    await("scan:done");
    wait_until_no_scan_runs();
    call("scan_is_running");
    call("scan_cancel");
    call("scan_get_summary");
    call("scan_get_tree");
    // The folder "backup": its file's id comes from its place in the entries, which the
    // root's listing order would change.
    call("scan_get_children", {{"dirId", 1}});
    call("open_in_explorer", {{"path", (drive / "video.mkv").string()}});

    call("dedupe_start", {{"minSizeMb", 1}});
    await("dedupe:done");

    call("clean_list_rules");
    call("clean_scan_items");
    Json found = await("clean:scan-done");
    // Only the thumbnail: the other rules' items depend on the machine and the user's trash.
    Json thumbnails = Json::array();
    for (const Json& item : found["items"])
      if (item["ruleId"] == "thumbs") thumbnails.push_back(item);
    found["items"] = thumbnails;
    scan_done_sample = normalise(found);
    // An item the rules refuse: the result carries an error, and nothing is touched.
    const Json refused = {{"ruleId", "thumbs"},
                          {"ruleName", "缩略图缓存"},
                          {"category", "系统"},
                          {"path", (env.root() / "elsewhere.png").string()},
                          {"size", 1},
                          {"kind", "file"},
                          {"recycleBytes", nullptr}};
    call("clean_execute", {{"items", Json::array({refused})}});
    await("clean:done");

    call("report_generate");
    call("report_save", {{"path", (env.root() / "report.json").string()}});
    call("report_send");
    call("webhook_send_test", {{"url", receiver.url()}, {"kind", "report"}});
    call("plugin:dialog|save",
         {{"options",
           {{"defaultPath", "Tallowmere-report-D.json"},
            {"filters", Json::array({{{"name", "JSON"}, {"extensions", Json::array({"json"})}}})}}}});
    call("history_get", {{"days", 30}});
    call("append_diagnostic_event",
         {{"category", "console"}, {"message", "boom"}, {"details", {{"line", 1}}}, {"level", "error"}});
    call("get_diagnostics_summary");
    call("export_diagnostics", Json::object(), "/scratch/tmp/Tallowmere/diagnostics.json");
    call("reveal_diagnostics_file");
    // The opener runs on its own; it must be done before the scratch home goes.
    env.wait_for_opener_calls(3);

    // A second scan, of a folder that is not there, ends with the error event.
    call("scan_start", {{"drive", (env.root() / "missing").string()}, {"useMft", true}});
    await("scan:error");
    wait_until_no_scan_runs();
  }

  // {"commands": {...}, "events": {...}}, commands in the table's order.
  Json samples() {
    Json out = {{"commands", Json::object()}, {"events", Json::object()}};
    for (const CommandEntry& entry : command_table()) {
      const std::string name(entry.name);
      if (commands.contains(name)) out["commands"][name] = commands[name];
    }
    for (const char* name : kEvents)
      if (auto payload = events.wait_for(name)) out["events"][name] = normalise(*payload);
    out["events"]["clean:scan-done"] = scan_done_sample;
    return out;
  }

  test::ScratchEnv env;
  test::HttpReceiver receiver;
  AppContext app;
  Router router;
  FirstEvents events;
  fs::path drive;
  Normaliser normalise;
  std::map<std::string, Json> commands;
  std::chrono::steady_clock::duration clock_seconds{};
  Json scan_done_sample;
  int window_asks = 0;
};

std::string file_text(const Json& samples) {
  return std::string(kFileHead) + dump_pretty(samples) + std::string(kFileTail);
}

// The samples part of the committed file, or null when it is missing or not in the written form.
Json committed_samples(const std::string& text) {
  if (!text.starts_with(kFileHead) || !text.ends_with(kFileTail)) return Json();
  auto parsed =
      parse_json(std::string_view(text).substr(kFileHead.size(), text.size() - kFileHead.size() - kFileTail.size()));
  return parsed ? parsed->value : Json();
}

TEST_F(Contract, EveryReplyAndEventMatchesThePageSamples) {
  run_every_command();
  const Json actual = samples();
  for (const CommandEntry& entry : command_table())
    EXPECT_TRUE(actual["commands"].contains(std::string(entry.name))) << "no sample for " << entry.name;

  // __FILE__ is relative to the build folder, where the suites run.
  ASSERT_TRUE(fs::is_directory(kSamplesFile.parent_path())) << kSamplesFile.string() << ": run from the build folder";
  const std::string wanted = file_text(actual);
  if (std::getenv(kUpdateVariable)) {
    test::write_text(kSamplesFile, wanted);
    GTEST_SKIP() << "rewrote " << kSamplesFile.string();
  }
  const std::string regenerate = std::string("\nIf the change is meant, rewrite the samples with ") + kUpdateVariable +
                                 "=1 tallowmere_tests --gtest_filter='Contract.*' and update ui/src/api.ts to match.";
  std::string text;
  if (fs::exists(kSamplesFile)) text = test::read_text(kSamplesFile);
  const Json committed = committed_samples(text);
  ASSERT_TRUE(committed.is_object()) << kSamplesFile.string() << " is missing or not as this test writes it."
                                     << regenerate;

  // Entry by entry first, so a failure names what changed.
  for (const char* part : {"commands", "events"}) {
    for (const auto& [name, value] : actual[part].items()) {
      const Json* before = committed[part].contains(name) ? &committed[part][name] : nullptr;
      EXPECT_TRUE(before && *before == value)
          << part << " " << name << "\n  committed: " << (before ? dump_compact(*before) : "(none)")
          << "\n  now:       " << dump_compact(value) << regenerate;
    }
    for (const auto& [name, value] : committed[part].items())
      EXPECT_TRUE(actual[part].contains(name)) << part << " " << name << " is no longer sent." << regenerate;
  }
  EXPECT_TRUE(text == wanted) << kSamplesFile.string() << " differs in order or layout." << regenerate;
}

}  // namespace
}  // namespace tallowmere
