// The guard's protocol over the Windows objects: first and later copies in one
// process (each claim on its own thread, as each copy has its own main thread),
// with the log lines the protocol gives. Needs a display under Wine, like
// instance_test.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/instance/claim.h"
#include "guard_support.h"
#include "log/log.h"
#include "platform/platform.h"
#include "scratch_folder.h"

namespace tallowmere::instance {
namespace {

using namespace std::chrono_literals;

using test::guard_lines;
using test::MainThread;
using test::short_timing;

// Each test logs into its own scratch folder and opens one instance scope in the temp folder. The
// random prefix keeps named objects apart when runs overlap.
class WindowsGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    // Logging is stopped first, so a logger left from an earlier test cannot keep a target other
    // than this test's folder.
    log::stop_logging();
    ASSERT_TRUE(log::start_logging(logs_.path(), std::nullopt));
    auto opened = platform::InstanceScope::open(platform::temp_dir());
    ASSERT_TRUE(opened) << opened.error();
    scope_.emplace(*opened);
  }
  void TearDown() override { log::stop_logging(); }

  // The default hand-over is a working folder plus the argument list. The fixture's single scope
  // is passed for both scope arguments, and the short timing keeps each timeout to about a second.
  ClaimOutcome claim(const HandOver& self = {"C:\\w", {"tallowmere.exe"}}) {
    return claim_instance(*scope_, *scope_, prefix_, self, short_timing());
  }

  std::vector<std::string> guard_lines() { return test::guard_lines(logs_.path()); }

  test::ScratchFolder logs_;
  std::optional<platform::InstanceScope> scope_;
  const std::string prefix_ = "com.temk.tallowmere-test-" + platform::random_hex(6);
};

TEST_F(WindowsGuard, LaterCopyHandsOverAndGetsTheReplyAfterTheMainThreadTookIt) {
  auto first = claim();
  ASSERT_TRUE(std::holds_alternative<BecamePrimary>(first));
  auto& primary = *std::get<BecamePrimary>(first).primary;
  ASSERT_TRUE(primary.listening());
  // The reply is set before any later copy claims, so the HandedOver result below must carry
  // exactly this text.
  primary.set_reply("Tallowmere UI: http://127.0.0.1:1/?token=t");
  MainThread main;
  std::mutex mutex;
  std::vector<HandOver> shown;
  // The handler runs on the MainThread, possibly after the later claim has already returned. That
  // is why the list of shown hand-overs is guarded by a mutex and polled.
  primary.attach(main.poster(), [&](const HandOver& h) {
    std::lock_guard lock(mutex);
    shown.push_back(h);
  });

  ClaimOutcome later;
  // The later copy claims on a thread of its own, as its own main thread would. join waits for the
  // whole hand-over to finish.
  std::thread([&] { later = claim({"C:\\Users\\u", {"C:\\t\\tallowmere.exe", "a|b"}}); }).join();
  ASSERT_TRUE(std::holds_alternative<HandedOver>(later));
  EXPECT_EQ(std::get<HandedOver>(later).reply, "Tallowmere UI: http://127.0.0.1:1/?token=t");
  // Polls for up to 200 × 5 ms = 1 s for the main thread to deliver the hand-over.
  for (int i = 0; i < 200; ++i) {
    std::lock_guard lock(mutex);
    if (!shown.empty()) break;
    std::this_thread::sleep_for(5ms);
  }
  std::lock_guard lock(mutex);
  ASSERT_EQ(shown.size(), 1u);
  // The argument "a|b" is expected to arrive as two arguments, "a" and "b".
  EXPECT_EQ(shown[0], (HandOver{"C:\\Users\\u", {"C:\\t\\tallowmere.exe", "a", "b"}}));
  // A hand-over that goes through writes no guard log lines.
  EXPECT_EQ(guard_lines(), std::vector<std::string>{});
}

TEST_F(WindowsGuard, CopiesStartedTogetherQueueAtTheGateAndAllHandOver) {
  auto first = claim();
  ASSERT_TRUE(std::holds_alternative<BecamePrimary>(first));
  auto& primary = *std::get<BecamePrimary>(first).primary;
  MainThread main;
  std::atomic<int> shown{0};
  primary.attach(main.poster(), [&](const HandOver&) { ++shown; });
  std::atomic<int> handed_over{0};
  std::vector<std::thread> later;
  // Ten copies claim at once while the first copy holds; every one of them must end as HandedOver.
  for (int i = 0; i < 10; ++i)
    later.emplace_back([&] { handed_over += std::holds_alternative<HandedOver>(claim()) ? 1 : 0; });
  for (auto& t : later) t.join();
  EXPECT_EQ(handed_over, 10);
  // Waits up to 400 × 5 ms = 2 s for all ten hand-overs to reach the main thread.
  for (int i = 0; i < 400 && shown < 10; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(shown, 10);
  EXPECT_EQ(guard_lines(), std::vector<std::string>{});
}

// The hung first copy is this very process, which a take-over never ends.
TEST_F(WindowsGuard, MainThreadThatNeverRunsTheTaskIsTakenForAZombie) {
  auto first = claim();
  ASSERT_TRUE(std::holds_alternative<BecamePrimary>(first));
  // This poster reports success but never runs the task, so the main-thread acknowledgement never
  // comes.
  std::get<BecamePrimary>(first).primary->attach([](std::function<void()>) { return true; }, [](const HandOver&) {});
  ClaimOutcome later;
  std::thread([&] { later = claim(); }).join();
  // The later copy times out after 1000 ms and tries a take-over. The take-over cannot end this
  // process, so the mutex stays held and the copy gives up with 258.
  EXPECT_TRUE(std::holds_alternative<GaveUp>(later));
  EXPECT_EQ(guard_lines(),
            (std::vector<std::string>{
                "WARN single-instance: main-thread ACK timed out after 1000ms (zombie primary?)",
                "INFO single-instance: primary unresponsive (WndProc and/or main ACK); taking over",
                "WARN single-instance: could not acquire mutex after takeover attempt (258); exiting",
            }));
}

TEST_F(WindowsGuard, LockHeldWithoutAWindowIsWaitedForAndNeverTold) {
  // Holds the "-sim" lock directly, with no message window behind it. The later copy must treat
  // this as a held mutex with a missing window.
  auto held = platform::NamedLock::acquire(*scope_, prefix_ + "-sim", 0ms);
  ASSERT_TRUE(held);
  ClaimOutcome later;
  std::thread([&] { later = claim(); }).join();
  EXPECT_TRUE(std::holds_alternative<GaveUp>(later));
  EXPECT_EQ(guard_lines(),
            (std::vector<std::string>{
                "WARN single-instance: mutex held but SI window missing; attempting takeover",
                "WARN single-instance: could not acquire mutex after takeover attempt (258); exiting",
            }));
}

}  // namespace
}  // namespace tallowmere::instance
