// One failure policy: whatever a command body or a worker throws ends in its
// failed reply or in the worker's own last event, never in std::terminate.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "clean/clean.h"
#include "commands/app_context.h"
#include "commands/router.h"
#include "commands/worker.h"
#include "scan/duplicates.h"
#include "test_support.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;

// Sets its promise when destroyed, that is once the handler that caught it is done.
struct Signal {
  // The pointer is not owned, and a null pointer makes destruction do nothing.
  explicit Signal(std::promise<void>* d) : done(d) {}
  // Copying is deleted so that only one object can set the promise, since a second set_value on
  // the same promise throws. `throw Signal{&handled}` still compiles because the prvalue
  // initializes the exception object directly.
  Signal(const Signal&) = delete;
  std::promise<void>* done;
  // Runs when the exception object is destroyed. That happens only once the last handler that
  // caught it exits without rethrowing, so the future becomes ready after the catch is finished.
  ~Signal() {
    if (done) done->set_value();
  }
};

// Three kinds of thrown value reach the ending callback as text: an exception's what(), a
// system_error's error-code message, and a fixed text for anything that is not an exception class.
TEST(Worker, WhatTheWorkThrowsReachesItsEndingAsText) {
  struct Case {
    const char* label;
    std::function<void()> work;
    std::string expected;
  };
  // The system_error case builds its expected text from the same error code, so the test does not
  // depend on how the platform words it.
  const Case cases[] = {
      {"std exception", [] { throw std::runtime_error("disk gone"); }, "disk gone"},
      {"system error", [] { throw std::system_error(std::make_error_code(std::errc::io_error)); },
       std::make_error_code(std::errc::io_error).message()},
      {"not an exception class", [] { throw 42; }, "未知错误"},
  };
  // One RunningWorkers serves all three cases. The owner test below checks that destroying it
  // waits for the workers it started.
  RunningWorkers running;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh promise and future for each case, because a promise can be set only once.
    std::promise<std::string> ending;
    auto future = ending.get_future();
    // The ending captures `ending` by reference. This is sound only because the loop waits on the
    // future before the promise goes out of scope.
    auto started =
        start_detached_worker(running, "test-worker", c.work, [&ending](std::string text) { ending.set_value(text); });
    ASSERT_TRUE(started);
    // A successful start is expected to hold a null value.
    EXPECT_TRUE(started->is_null());
    // Ten seconds bounds a hung worker, so the test fails instead of blocking.
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get(), c.expected);
  }
}

TEST(Worker, WorkThatFinishesNeverCallsTheEnding) {
  std::promise<void> finished;
  std::atomic<bool> ending_called{false};
  RunningWorkers running;
  auto started = start_detached_worker(
      running, "test-worker", [&finished] { finished.set_value(); }, [&ending_called](const std::string&) { ending_called = true; });
  ASSERT_TRUE(started);
  ASSERT_EQ(finished.get_future().wait_for(10s), std::future_status::ready);
  // A timing bound, not a guarantee: once `finished` is set, 20ms lets the thread return, and an
  // ending that was going to run would most likely have run by then.
  std::this_thread::sleep_for(20ms);  // the thread returns right after the work
  EXPECT_FALSE(ending_called.load());
}

// The work throws and then the ending throws too. The starter must catch the second exception as
// well as the first.
TEST(Worker, AnEndingThatThrowsTooIsLoggedNotFatal) {
  std::promise<void> handled;
  auto future = handled.get_future();
  RunningWorkers running;
  auto started = start_detached_worker(
      running, "test-worker", [] { throw std::runtime_error("first"); },
      [&handled](const std::string&) { throw Signal{&handled}; });
  ASSERT_TRUE(started);
  // Reached only after the starter caught the second throw and let it go.
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
}

// A worker holds its context to its very end: the owner of the count waits for that.
TEST(Worker, TheOwnerOfTheWorkersWaitsForTheirLastStep) {
  // The gate holds the work until the test releases it, so the worker is surely still running
  // while the owner thread destroys `running`.
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<bool> worked{false}, owner_done{false};
  // Held in a unique_ptr so another thread can destroy it with reset while this thread watches.
  auto running = std::make_unique<RunningWorkers>();
  ASSERT_TRUE(start_detached_worker(
      *running, "test-worker",
      [gate, &worked] {
        gate.wait();
        // After the gate opens, the work still takes 20ms. `worked` being true after the join then
        // shows that reset returned only after the work ended.
        std::this_thread::sleep_for(20ms);
        worked = true;
      },
      [](const std::string&) {}));
  std::thread owner([&] {
    running.reset();
    owner_done = true;
  });
  // Gives the owner 100ms, in which a destructor that did not wait would already have finished and
  // set owner_done.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(owner_done.load()) << "the owner went while its worker still ran";
  release.set_value();
  owner.join();
  EXPECT_TRUE(worked.load());
}

class RouterFailures : public ::testing::Test {
 protected:
  // Calls the thrower first, so the null return is reached only if it does not throw. Each lambda
  // keeps a Result return type.
  static Result body_throwing(std::function<void()> thrower) {
    thrower();
    return Json(nullptr);
  }
  // Members are initialized in declaration order (env, app, router), so `router` receives an
  // already constructed `app`.
  RouterFailures()
      : router(app, {
                        {"std", [](AppContext&, const CommandArgs&) -> Result {
                           return body_throwing([] { throw std::out_of_range("index 7 out of range"); });
                         }},
                        {"other", [](AppContext&, const CommandArgs&) -> Result {
                           // Throws a const char*, not an exception class, so the router has to
                           // use its fixed text.
                           return body_throwing([] { throw "bare text"; });
                         }},
                        {"argument", [](AppContext&, const CommandArgs& args) -> Result {
                           // With no "name" in the body, the test expects invalid_args whose text
                           // names both the key and the command.
                           return Json(args.required<std::string>("name"));
                         }},
                        {"refused", [](AppContext&, const CommandArgs&) -> Result {
                           // An expected holding an error must become a failed reply carrying that
                           // error's text.
                           return null_or_error(std::expected<void, std::string>(std::unexpect, "盘已满"));
                         }},
                        {"done", [](AppContext&, const CommandArgs&) -> Result {
                           // An expected holding a value must become an ok reply with a null
                           // value; the 5 is dropped.
                           return null_or_error(std::expected<int, std::string>(5));
                         }},
                    }) {}

  test::ScratchEnv env;
  AppContext app;
  Router router;
};

TEST_F(RouterFailures, AThrowingBodyIsAFailedReplyWithItsText) {
  const struct {
    const char* command;
    const char* body;
    ReplyStatus status;
    Json value;
  } cases[] = {
      {"std", "{}", ReplyStatus::failed, "index 7 out of range"},
      {"other", "{}", ReplyStatus::failed, "未知错误"},
      {"argument", "{}", ReplyStatus::invalid_args, "invalid args `name` for command `argument`: missing required key name"},
      {"argument", R"({"name": "n"})", ReplyStatus::ok, "n"},
      {"refused", "{}", ReplyStatus::failed, "盘已满"},
      {"done", "{}", ReplyStatus::ok, nullptr},
      {"get_config", "{}", ReplyStatus::unknown_command, "unknown command: get_config"},
  };
  // The last case, "get_config", is not in this router's list, and the test expects
  // unknown_command for it.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.body);
    auto reply = router.dispatch(c.command, c.body);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.value, c.value);
  }
}

// The real scan command with a lister that throws: the page hears "scan:error"
// and may start again.
TEST(WorkerEndings, AScanWhoseListerThrowsEndsInScanError) {
  test::ScratchEnv env;
  AppContext app;
  Router router(app);
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::pair<std::string, Json>> events;
  // The listener runs on the worker's thread. The mutex guards `events`, and the condition
  // variable wakes the waiting test.
  const auto id = app.events.subscribe([&](std::string_view name, const Json& payload) {
    std::lock_guard lock(mutex);
    events.emplace_back(name, payload);
    arrived.notify_all();
  });
  // Every listing throws, so the scan fails on its first folder.
  app.walk_options.list = [](const std::string&, platform::Listing&) -> bool {
    throw std::runtime_error("lister broke");
  };
  auto reply = router.dispatch("scan_start", dump_compact(Json{{"drive", env.root().string()}, {"useMft", false}}));
  // Starting still replies ok, because the failure arrives later as an event.
  ASSERT_EQ(reply.status, ReplyStatus::ok) << reply.value;
  {
    std::unique_lock lock(mutex);
    // Progress events may come first, so the wait lasts until the last event is something else,
    // and that event must be the error.
    ASSERT_TRUE(arrived.wait_for(lock, 10s, [&] { return !events.empty() && events.back().first != "scan:progress"; }));
    EXPECT_EQ(events.back().first, "scan:error");
    EXPECT_EQ(events.back().second, Json({{"message", "lister broke"}}));
  }
  // Polls for up to 1000 × 5ms = 5s until the running flag drops, so a new scan could start.
  for (int i = 0; i < 1000 && app.scan_cancel.is_running(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(app.scan_cancel.is_running());
  // Unsubscribes before the captured mutex, condition variable and vector go out of scope.
  app.events.unsubscribe(id);
}

// A context that ends while a scan runs stops the scan rather than waiting for its end.
TEST(WorkerEndings, AContextEndingDuringAScanStopsIt) {
  test::ScratchEnv env;
  // 200 folders at 50ms per listing come to about ten seconds if nothing stops the scan.
  for (int i = 0; i < 200; ++i) std::filesystem::create_directories(env.root() / "tree" / std::to_string(i));
  auto app = std::make_unique<AppContext>();
  std::promise<void> listing;
  // exchange lets only the first listing set the promise, since a second set_value would throw.
  std::atomic<bool> first{true};
  app->walk_options.list = [&](const std::string& folder, platform::Listing& out) {
    if (first.exchange(false)) listing.set_value();
    std::this_thread::sleep_for(50ms);  // 200 folders: ten seconds unless stopped
    return platform::list_directory(folder, out);
  };
  Router router(*app);
  const auto tree = (env.root() / "tree").string();
  ASSERT_EQ(router.dispatch("scan_start", dump_compact(Json{{"drive", tree}, {"useMft", false}})).status,
            ReplyStatus::ok);
  // Ensures the scan is inside its listing before the context is destroyed.
  ASSERT_EQ(listing.get_future().wait_for(10s), std::future_status::ready);
  const auto started = std::chrono::steady_clock::now();
  // The context's destruction must stop the scan: 5s is half of the uninterrupted run time.
  app.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "the scan ran on to its end";
}

// The other workers with a failure injected through the event sink: the page's listener throws on
// the worker's regular last event, so the worker's own ending must still speak, once more.
class ThrowingSink {
 public:
  // Subscribes here and unsubscribes in the destructor, so the listener never runs after this
  // object is gone.
  ThrowingSink(AppContext& app, std::string throw_on) : app_(app), throw_on_(std::move(throw_on)) {
    id_ = app_.events.subscribe([this](std::string_view name, const Json& payload) {
      std::lock_guard lock(mutex_);
      if (name != throw_on_) return;
      seen_.push_back(payload);
      arrived_.notify_all();
      // Throws only on the first matching event, and only after recording it and notifying, so the
      // waiter still counts it. Later events are recorded normally.
      if (seen_.size() == 1) throw std::runtime_error("sink broke");
    });
  }
  ~ThrowingSink() { app_.events.unsubscribe(id_); }
  // The payloads of `throw_on` after `count` of them arrived (or what came in ten seconds).
  std::vector<Json> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The wait's result is ignored. On timeout the caller gets fewer payloads, and its own size
    // check fails.
    arrived_.wait_for(lock, 10s, [&] { return seen_.size() >= count; });
    return seen_;
  }

 private:
  AppContext& app_;
  std::string throw_on_;
  std::uint64_t id_ = 0;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Json> seen_;
};

TEST(WorkerEndings, DuplicateSearchThatThrowsEndsInAnEmptyDone) {
  test::ScratchEnv env;
  const auto folder = env.root() / "same";
  std::filesystem::create_directories(folder);
  // Two files of 1,100,000 identical bytes, expected to form one duplicate group.
  const std::string bytes(1'100'000, 'x');
  for (const char* name : {"a.bin", "b.bin"}) std::ofstream(folder / name, std::ios::binary) << bytes;
  AppContext app;
  Router router(app);
  {
    std::promise<void> done;
    const auto id = app.events.subscribe([&done](std::string_view name, const Json&) {
      if (name == "scan:done") done.set_value();
    });
    ASSERT_EQ(router.dispatch("scan_start", dump_compact(Json{{"drive", folder.string()}, {"useMft", false}})).status,
              ReplyStatus::ok);
    // The duplicate search is started only after a scan of `folder` has finished.
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    app.events.unsubscribe(id);
  }
  // The sink throws on the first "dedupe:done", so the second one it expects must come from the
  // worker's failure ending.
  ThrowingSink sink(app, "dedupe:done");
  ASSERT_EQ(router.dispatch("dedupe_start", "{}").status, ReplyStatus::ok);
  const auto done = sink.wait_for(2);
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0]["groups"].size(), 1u) << "the regular ending found the pair";
  // The failure ending reports an empty duplicate report.
  EXPECT_EQ(done[1], to_json(DuplicateReport{}));
}

TEST(WorkerEndings, CleanWorkersThatThrowEndInTheirEvents) {
  test::ScratchEnv env;
  AppContext app;
  Router router(app);
  {
    ThrowingSink sink(app, "clean:scan-done");
    ASSERT_EQ(router.dispatch("clean_scan_items", "{}").status, ReplyStatus::ok);
    const auto done = sink.wait_for(2);
    ASSERT_EQ(done.size(), 2u);
    // The failure ending's payload is built from an empty item list.
    EXPECT_EQ(done[1], clean_scan_payload({}));
  }
  ThrowingSink sink(app, "clean:done");
  ASSERT_EQ(router.dispatch("clean_execute", R"({"items": []})").status, ReplyStatus::ok);
  const auto done = sink.wait_for(2);
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0], clean_done_payload(CleanOutcome{}));
  // The failure ending's outcome carries the sink's error text with zero counts, while the first
  // event carried an empty outcome.
  EXPECT_EQ(done[1], clean_done_payload(CleanOutcome{{"sink broke"}, 0, 0}));
}

}  // namespace
}  // namespace tallowmere
