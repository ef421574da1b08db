// The single-instance guard inside one process: the payload, the checked
// folder, and first and later copies talking through the real lock files and
// socket (each claim opens its own files, so the locks conflict as between
// processes) with shortened time limits.
#include "platform/instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/instance/claim.h"
#include "app/instance/guard.h"
#include "app/task_loop.h"
#include "guard_support.h"
#include "log/log.h"
#include "platform/platform.h"
#include "test_support.h"

namespace tallowmere::instance {
namespace {

using namespace std::chrono_literals;

// ---- the payload ----------------------------------------------------------------

TEST(HandOverPayload, EncodesFolderBarArgumentsAndAZeroByte) {
  // The explicit length keeps the closing zero byte, which the const char* constructor would drop:
  // folder 7 + bar + 19 + bar + 5 + bar + 9 = 43 bytes of text, plus the zero byte makes 44.
  EXPECT_EQ(encode_hand_over({"/home/a", {"/usr/bin/tallowmere", "serve", "--no-open"}}),
            std::string("/home/a|/usr/bin/tallowmere|serve|--no-open\0", 44));
  // An empty folder still leads with a bar, so the single argument gives "|tallowmere" plus the
  // zero byte, 12 bytes.
  EXPECT_EQ(encode_hand_over({"", {"tallowmere"}}), std::string("|tallowmere\0", 12));
}

TEST(HandOverPayload, DecodesAsTheReceiverReadsIt) {
  // A failing case is named in the message, because the loop below shares one EXPECT.
  struct Case {
    const char* name;
    std::string bytes;
    HandOver expected;
  };
  // Decoding splits on every bar, so a bar inside an argument makes two. It stops at the first
  // zero byte and accepts a payload without one. An empty payload gives an empty folder and no
  // arguments. Each invalid UTF-8 byte becomes the three-byte replacement sequence written in the
  // expected value.
  const Case cases[] = {
      {"plain", std::string("/w|prog|a\0", 10), {"/w", {"prog", "a"}}},
      {"a bar inside an argument splits it", std::string("/w|prog|a|b\0", 12), {"/w", {"prog", "a", "b"}}},
      {"nothing after the first zero byte", std::string("/w|prog\0|x\0", 11), {"/w", {"prog"}}},
      {"no zero byte at all", "/w|prog", {"/w", {"prog"}}},
      {"unknown folder", std::string("|prog\0", 6), {"", {"prog"}}},
      {"empty", "", {"", {}}},
      {"invalid UTF-8 replaced", std::string("/w\xff|pr\xc3og\0", 11), {"/w\xEF\xBF\xBD", {"pr\xEF\xBF\xBDog"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_hand_over(c.bytes), c.expected) << c.name;
}

TEST(HandOverPayload, ThisProcessSendsItsFolderAndCommandLine) {
  // This is the payload a later copy of this process would send: the current folder and its own
  // command line.
  const auto self = this_process_hand_over();
  EXPECT_EQ(self.working_folder, std::filesystem::current_path().string());
  ASSERT_FALSE(self.args.empty());
  // Only file names are compared, so args[0] may be a relative or bare program name and still
  // pass.
  EXPECT_EQ(std::filesystem::path(self.args[0]).filename(), platform::executable_path()->filename()) << self.args[0];
}

TEST(HandOverPayload, PrefixFollowsTheDataFolderNotItsSpelling) {
  test::ScratchDir dir;
  std::filesystem::create_directories(dir.path() / "a");
  const auto prefix = prefix_for_data_folder(dir.path() / "a");
  EXPECT_TRUE(prefix.starts_with("com.temk.tallowmere-")) << prefix;
  // After the fixed prefix come exactly 16 characters derived from the folder.
  EXPECT_EQ(prefix.size(), std::string("com.temk.tallowmere-").size() + 16);
  // "a/../a" names the same folder as "a", so it must yield the same prefix; the folder is
  // resolved rather than taken as spelled.
  EXPECT_EQ(prefix_for_data_folder(dir.path() / "a" / ".." / "a"), prefix);
  // A different folder must give a different prefix, even one that was never created.
  EXPECT_NE(prefix_for_data_folder(dir.path() / "b"), prefix);
}

// ---- the folder -------------------------------------------------------------------

TEST(InstanceFolder, OnlyAPrivateFolderOfThisUserIsTrusted) {
  // Each folder below differs from the accepted one in one respect only: its mode, its owner, a
  // symlink or absence.
  test::ScratchDir dir;
  const auto own = dir.path() / "own";
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  // A folder created 0700 by this user is the one kind that opens.
  EXPECT_TRUE(platform::InstanceScope::open(own));

  const auto open_to_others = dir.path() / "open";
  ASSERT_EQ(mkdir(open_to_others.c_str(), 0700), 0);
  // Mode 0711 only adds execute for others, yet that alone is refused, and the refusal names the
  // mode.
  ASSERT_EQ(chmod(open_to_others.c_str(), 0711), 0);
  auto refused = platform::InstanceScope::open(open_to_others);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("open to other users (mode 0711)"), std::string::npos) << refused.error();

  const auto others = dir.path() / "others";
  ASSERT_EQ(mkdir(others.c_str(), 0700), 0);
  // The folder is handed to another user id, so ownership alone makes it fail.
  ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
  refused = platform::InstanceScope::open(others);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("belongs to another user"), std::string::npos) << refused.error();

  const auto link = dir.path() / "link";
  std::filesystem::create_directory_symlink(own, link);
  // A symlink is refused even though it points at the folder accepted above.
  EXPECT_FALSE(platform::InstanceScope::open(link));
  EXPECT_FALSE(platform::InstanceScope::open(dir.path() / "missing"));
}

TEST(InstanceFolder, LockIsExclusiveUntilItsHolderLetsGo) {
  test::ScratchDir dir;
  auto scope = platform::InstanceScope::open(dir.path());
  ASSERT_TRUE(scope);
  // A zero wait makes a single attempt, which succeeds because nothing holds the name yet.
  auto first = platform::NamedLock::acquire(*scope, "x-sim", 0ms);
  ASSERT_TRUE(first);
  // The same name in the same scope is already held, so this waits the full 50ms and reports a
  // time-out rather than another failure.
  auto second = platform::NamedLock::acquire(*scope, "x-sim", 50ms);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().timed_out);
  EXPECT_EQ(second.error().detail, "timed out");

  // Assigning an error to first destroys the held lock, releasing the name about 100ms into the 5s
  // wait below. That wait succeeding shows acquire keeps trying until the holder lets go.
  std::thread release([&] {
    std::this_thread::sleep_for(100ms);
    first = std::unexpected(platform::NamedLock::Failure{});
  });
  EXPECT_TRUE(platform::NamedLock::acquire(*scope, "x-sim", 5s));
  release.join();

  // A name that cannot be a file is a failure, not a wait.
  auto broken = platform::NamedLock::acquire(*scope, "no/such/folder", 1s);
  ASSERT_FALSE(broken);
  // The failure must not be flagged as a time-out, so a caller can tell "busy" apart from
  // "impossible".
  EXPECT_FALSE(broken.error().timed_out);
}

// ---- first and later copies ---------------------------------------------------------

using test::MainThread;
using test::short_timing;

// Each test gets fresh logs and a private 0700 run folder with an opened scope. prefix_ names the
// files created in it: "<prefix>-sim" for the lock, "<prefix>-siw" for the endpoint and
// "<prefix>-sin" for the gate.
class Guard : public ::testing::Test {
 protected:
  void SetUp() override {
    // Logging is stopped first, so this test's log starts empty and guard_lines sees only its
    // lines.
    log::stop_logging();
    ASSERT_TRUE(log::start_logging(logs_.path(), std::nullopt));
    folder_ = dir_.path() / "run";
    ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
    auto opened = platform::InstanceScope::open(folder_);
    ASSERT_TRUE(opened) << opened.error();
    scope_.emplace(*opened);
  }
  void TearDown() override { log::stop_logging(); }

  // The same scope is passed for both scope parameters. By default the copy claims as "/w" running
  // "tallowmere", with the shortened time limits.
  ClaimOutcome claim(const HandOver& self = {"/w", {"tallowmere"}}, const Timing& timing = short_timing()) {
    return claim_instance(*scope_, *scope_, prefix_, self, timing);
  }

  // Returns null unless the claim made this copy the first one, so tests can ASSERT on it
  // directly.
  std::unique_ptr<Primary> claim_primary() {
    auto outcome = claim();
    auto* primary = std::get_if<BecamePrimary>(&outcome);
    if (primary == nullptr) return nullptr;
    return std::move(primary->primary);
  }

  std::vector<std::string> guard_lines() { return test::guard_lines(logs_.path()); }

  std::string prefix_ = "test";
  test::ScratchDir dir_;
  test::ScratchDir logs_;
  std::filesystem::path folder_;
  std::optional<platform::InstanceScope> scope_;
};

TEST_F(Guard, LaterCopyHandsOverAndGetsTheReplyAfterTheMainThreadTookIt) {
  // The first claim in a fresh folder becomes primary and must already be listening before
  // anything attaches.
  auto primary = claim_primary();
  ASSERT_TRUE(primary);
  ASSERT_TRUE(primary->listening());
  primary->set_reply("Tallowmere UI: http://127.0.0.1:1/?token=t");
  MainThread main;
  std::vector<HandOver> shown;
  std::thread::id shown_on;
  primary->attach(main.poster(), [&](const HandOver& h) {
    shown.push_back(h);
    shown_on = std::this_thread::get_id();
  });

  // The bar inside "a|b" is sent as written; the receiver splits it into two arguments, as the
  // decode cases show.
  auto outcome = claim({"/home/u", {"/usr/bin/tallowmere", "a|b"}});
  ASSERT_TRUE(std::holds_alternative<HandedOver>(outcome));
  EXPECT_EQ(std::get<HandedOver>(outcome).reply, "Tallowmere UI: http://127.0.0.1:1/?token=t");
  // The callback runs right after the acknowledgement.
  for (int i = 0; i < 200 && shown.empty(); ++i) std::this_thread::sleep_for(5ms);
  // Polls for up to 200 × 5ms = 1s, because the callback runs on the MainThread after the
  // acknowledgement has already returned here.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], (HandOver{"/home/u", {"/usr/bin/tallowmere", "a", "b"}}));
  // The callback ran on the MainThread's thread, not on the test thread.
  EXPECT_NE(shown_on, std::this_thread::get_id());
  // A clean hand-over writes no guard lines at all.
  EXPECT_EQ(guard_lines(), std::vector<std::string>{});
}

TEST_F(Guard, HandOverBeforeTheHostAttachedWaitsForIt) {
  auto primary = claim_primary();
  ASSERT_TRUE(primary);
  MainThread main;
  std::atomic<int> shown{0};
  std::optional<std::string> reply;
  std::thread later([&] {
    auto outcome = claim();
    if (auto* handed = std::get_if<HandedOver>(&outcome)) reply = handed->reply;
  });
  // This gives the later claim time to connect and wait before the host attaches. Its reply must
  // still be the one set after that wait.
  std::this_thread::sleep_for(300ms);
  primary->set_reply("line");
  // Attaching is what lets the waiting hand-over complete, so the join below can only return after
  // this call.
  primary->attach(main.poster(), [&](const HandOver&) { ++shown; });
  later.join();
  EXPECT_EQ(reply, "line");
  for (int i = 0; i < 200 && shown == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(shown, 1);
}

// Ten later copies claim at once against one attached first copy. Each must hand over, and the
// callback must run once per copy.
TEST_F(Guard, CopiesStartedTogetherQueueAndAllHandOver) {
  auto primary = claim_primary();
  ASSERT_TRUE(primary);
  MainThread main;
  std::atomic<int> shown{0};
  primary->attach(main.poster(), [&](const HandOver&) {
    // A slow callback holds up no one: the acknowledgement went first.
    std::this_thread::sleep_for(20ms);
    ++shown;
  });
  std::atomic<int> handed_over{0};
  std::vector<std::thread> later;
  for (int i = 0; i < 10; ++i)
    later.emplace_back([&] { handed_over += std::holds_alternative<HandedOver>(claim()) ? 1 : 0; });
  for (auto& t : later) t.join();
  EXPECT_EQ(handed_over, 10);
  // The callbacks take 20ms each, about 200ms in all, well inside the 400 × 5ms = 2s allowed.
  for (int i = 0; i < 400 && shown < 10; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(shown, 10);
  EXPECT_EQ(guard_lines(), std::vector<std::string>{});
}

// In these the hung first copy is this very process, which a take-over never ends.
TEST_F(Guard, MainThreadThatNeverRunsTheTaskIsTakenForAZombie) {
  auto primary = claim_primary();
  ASSERT_TRUE(primary);
  // Posted tasks are parked and never run, so the acknowledgement that depends on them never
  // comes.
  std::vector<std::function<void()>> parked;
  std::mutex parked_mutex;
  primary->attach(
      [&](std::function<void()> task) {
        std::lock_guard lock(parked_mutex);
        parked.push_back(std::move(task));
        return true;
      },
      [](const HandOver&) {});
  // The take-over cannot end this process, so the lock stays held and the later copy gives up. The
  // three expected lines give that order, with the 1000ms ACK limit taken from short_timing.
  EXPECT_TRUE(std::holds_alternative<GaveUp>(claim()));
  EXPECT_EQ(guard_lines(),
            (std::vector<std::string>{
                "WARN single-instance: main-thread ACK timed out after 1000ms (zombie primary?)",
                "INFO single-instance: primary unresponsive (WndProc and/or main ACK); taking over",
                "WARN single-instance: could not acquire mutex after takeover attempt (timed out); exiting",
            }));
}

TEST_F(Guard, TaskThatCannotBePostedLetsTheLaterCopyTakeOver) {
  auto primary = claim_primary();
  ASSERT_TRUE(primary);
  // A poster that reports failure makes the first copy log that no ACK will follow and close the
  // link. The later copy sees the close, attempts a take-over and gives up.
  primary->attach([](std::function<void()>) { return false; }, [](const HandOver&) {});
  EXPECT_TRUE(std::holds_alternative<GaveUp>(claim()));
  const auto lines = guard_lines();
  // Four lines are expected, but only the first three are checked; the third only by its ending.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "WARN single-instance: run_on_main_thread failed; ACK will not be signaled");
  EXPECT_EQ(lines[1], "WARN single-instance: primary closed the link without a main-thread ACK");
  EXPECT_TRUE(lines[2].ends_with("primary unresponsive (WndProc and/or main ACK); taking over")) << lines[2];
}

TEST_F(Guard, LockHeldWithoutAnEndpointIsWaitedForAndNeverTold) {
  // The lock is held directly, with no endpoint behind it, as a first copy would leave it before
  // it listens.
  auto held = platform::NamedLock::acquire(*scope_, "test-sim", 0ms);
  ASSERT_TRUE(held);
  // With nothing to talk to, the claim tries a take-over, times out on the lock and gives up.
  // Nothing is sent to the holder.
  EXPECT_TRUE(std::holds_alternative<GaveUp>(claim()));
  EXPECT_EQ(guard_lines(),
            (std::vector<std::string>{
                "WARN single-instance: mutex held but SI window missing; attempting takeover",
                "WARN single-instance: could not acquire mutex after takeover attempt (timed out); exiting",
            }));

  // A holder that lets go within the wait leaves this copy the first one.
  std::thread release([&] {
    std::this_thread::sleep_for(100ms);
    held = std::unexpected(platform::NamedLock::Failure{});
  });
  // This relies on the claim's lock wait outlasting the 100ms before release, so the claim takes
  // the lock and starts listening itself.
  auto outcome = claim();
  release.join();
  ASSERT_TRUE(std::holds_alternative<BecamePrimary>(outcome));
  EXPECT_TRUE(std::get<BecamePrimary>(outcome).primary->listening());
}

// Names are indexed by the variant's alternative, so their order must match ClaimOutcome's. Index
// 3 is "gave up", for example.
std::string outcome_name(const ClaimOutcome& outcome) {
  const char* names[] = {"became primary", "handed over", "unguarded", "gave up"};
  return names[outcome.index()];
}

// A gate held past its wait by another start says nothing about the first copy:
// nobody is taken over. The later copy asks again and hands over once the gate
// is free, takes the place of a first copy that ended meanwhile, or gives up.
TEST_F(Guard, GateHeldPastItsWaitEndsNobody) {
  // This is what the helper thread releases once it sees the gate's time-out in the log.
  enum class LetsGo { nothing, the_gate, the_first_copy };
  struct Case {
    const char* name;
    LetsGo lets_go;  // once the later copy has reported the gate's time-out
    const char* outcome;
    std::vector<std::string> lines;
  };
  const std::string timed_out = "WARN single-instance: notify gate timed out (timed out)";
  const Case cases[] = {
      {"held throughout", LetsGo::nothing, "gave up",
       {timed_out, "WARN single-instance: no turn at the running copy within 1200ms; leaving it running and exiting"}},
      {"freed after the time-out", LetsGo::the_gate, "handed over", {timed_out}},
      {"first copy ends meanwhile", LetsGo::the_first_copy, "became primary", {timed_out}},
  };
  for (const auto& c : cases) {
    // Each case uses its own prefix ("gate-0", "gate-1", "gate-2"), so no lock, gate or endpoint
    // from the previous case's primary carries over.
    prefix_ = std::string("gate-") + std::to_string(&c - cases);
    auto primary = claim_primary();
    ASSERT_TRUE(primary) << c.name;
    MainThread main;
    primary->attach(main.poster(), [](const HandOver&) {});
    // Holding "<prefix>-sin" stands in for another copy that is starting up and owns the gate.
    auto held = platform::NamedLock::acquire(*scope_, prefix_ + "-sin", 0ms);
    ASSERT_TRUE(held) << c.name;
    // The lock is moved into an optional so the helper thread can release it with reset().
    std::optional<platform::NamedLock> gate(std::move(*held));
    Timing timing = short_timing();
    // The short gate wait makes the time-out line appear early. The exit wait is shortened for the
    // same reason.
    timing.gate_wait = 200ms;
    timing.exit_wait = 200ms;
    // Room enough to see the time-out reported and let go, however slow this machine is.
    timing.lock_wait = c.lets_go == LetsGo::nothing ? 800ms : 60s;

    // The log grows across cases, so only lines written after this count are compared.
    const std::size_t earlier = guard_lines().size();
    auto lines_since = [&] {
      auto lines = guard_lines();
      return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(earlier), lines.end());
    };
    // The thread waits until the claim has logged the gate time-out, so the release happens after
    // that point and never before.
    std::thread letting_go([&] {
      if (c.lets_go == LetsGo::nothing) return;
      for (;;) {
        const auto lines = lines_since();
        if (std::ranges::find(lines, timed_out) != lines.end()) break;
        std::this_thread::sleep_for(10ms);
      }
      if (c.lets_go == LetsGo::the_gate) gate.reset();
      // Destroying the primary frees its lock and endpoint, so the still-waiting claim becomes
      // primary.
      if (c.lets_go == LetsGo::the_first_copy) primary.reset();
    });
    const auto outcome = claim({"/w", {"tallowmere"}}, timing);
    letting_go.join();
    // Case 1 shows that a released gate leads to a hand-over; case 2 shows the claim taking the
    // place of a first copy that ended.
    EXPECT_EQ(outcome_name(outcome), c.outcome) << c.name;
    EXPECT_EQ(lines_since(), c.lines) << c.name;
  }
}

TEST_F(Guard, MessagesOfAnotherKindAreAnsweredAndIgnored) {
  auto primary = claim_primary();
  ASSERT_TRUE(primary);
  MainThread main;
  std::atomic<int> shown{0};
  primary->attach(main.poster(), [&](const HandOver&) { ++shown; });
  // This connects straight to the endpoint, bypassing claim, to send a message of the caller's
  // choosing.
  auto link = platform::InstanceLink::connect(*scope_, "test-siw", 1s);
  ASSERT_TRUE(link) << link.error();
  // The listener runs in this process, so the peer's pid and user are this process's own.
  EXPECT_EQ((*link)->peer_pid(), getpid());
  EXPECT_TRUE((*link)->peer_is_this_user());
  // Tag 7 is used here as a message of another kind. The payload is still a valid hand-over, so
  // only the tag decides.
  ASSERT_EQ((*link)->send({7, encode_hand_over({"/w", {"x"}})}, 1s), platform::InstanceLink::Sent::received);
  const auto ack = (*link)->wait_for_ack(1s);
  // The message is acknowledged without a reply and without a time-out, so the sender is not left
  // waiting.
  EXPECT_FALSE(ack.reply);
  EXPECT_FALSE(ack.timed_out);
  // The 50ms gives a wrongly dispatched callback time to run before the count is checked.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(shown, 0);
}

TEST_F(Guard, EndpointOfACopyThatEndedIsReplacedAndRemovedAtStop) {
  // What a killed first copy leaves: a socket file nobody listens on.
  const auto endpoint = folder_ / "test-siw";
  {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit sun_path with its terminator before strcpy copies it in.
    ASSERT_LT(endpoint.string().size(), sizeof(address.sun_path));
    std::strcpy(address.sun_path, endpoint.c_str());
    // bind creates the socket file; closing without listen leaves a file that refuses connections,
    // as the next line checks.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(fd);
  }
  EXPECT_FALSE(platform::InstanceLink::connect(*scope_, "test-siw", 1s));

  // Claiming removes the stale file and listens anew on the same name, so the connect afterwards
  // succeeds.
  auto primary = claim_primary();
  ASSERT_TRUE(primary);
  EXPECT_TRUE(platform::InstanceLink::connect(*scope_, "test-siw", 1s));
  primary->stop_listening();
  // Stopping removes the endpoint's file but leaves the lock file "test-sim" in place.
  EXPECT_FALSE(std::filesystem::exists(endpoint));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "test-sim"));
}

// ---- the first copy's listener ---------------------------------------------------

using Sent = platform::InstanceLink::Sent;

// A message's head as a sender writes it: tag and length, little-endian.
std::string message_head(std::uint32_t tag, std::uint32_t size) {
  // Each value goes out least significant byte first. Tag 1 with size 100, for example, gives the
  // bytes 01 00 00 00 64 00 00 00.
  std::string head;
  for (std::uint32_t value : {tag, size})
    for (int i = 0; i < 4; ++i) head += static_cast<char>((value >> (8 * i)) & 0xFF);
  return head;
}

// Counts this process's open descriptors through Linux's /proc/self/fd.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

class Listener : public Guard {
 protected:
  // Listens under "test-siw"; `handler` by default acknowledges every message with "ok" at once.
  void listen(platform::InstanceListener::Handler handler = [](platform::InstanceMessage,
                                                               std::unique_ptr<platform::InstanceAck> ack) {
    ack->send("ok");
  }) {
    // The listener serves in the background until listener_ is destroyed with the fixture.
    auto started = platform::InstanceListener::start(*scope_, "test-siw", std::move(handler));
    ASSERT_TRUE(started) << started.error();
    listener_ = std::move(*started);
  }

  // Sends one message as a later copy does: whether it was received, and the acknowledgement.
  std::pair<Sent, platform::InstanceLink::Ack> send_one() {
    auto link = platform::InstanceLink::connect(*scope_, "test-siw", 1s);
    if (!link) return {Sent::refused, {}};
    const Sent sent = (*link)->send({kHandOverTag, encode_hand_over({"/w", {"x"}})}, 1s);
    if (sent != Sent::received) return {sent, {}};
    return {sent, (*link)->wait_for_ack(1s)};
  }

  std::filesystem::path endpoint() const { return folder_ / "test-siw"; }

  std::unique_ptr<platform::InstanceListener> listener_;
};

TEST_F(Listener, ServesSendersSideBySideAndDropsEachStalledOneInTime) {
  listen();
  // Ahead of the sender: two that send nothing, one stopped inside a message's head, one inside its bytes.
  std::vector<test::UnixConnection> stalled;
  for (int i = 0; i < 4; ++i) stalled.emplace_back(endpoint());
  // Five of the head's eight bytes are sent, so the listener is left mid-head.
  stalled[2].send(message_head(kHandOverTag, 100).substr(0, 5));
  // A complete head announces 100 bytes, but only 3 follow.
  stalled[3].send(message_head(kHandOverTag, 100) + "abc");

  // Served within its own limit, shorter than the time any one of them may take for a head.
  const auto [sent, ack] = send_one();
  EXPECT_EQ(sent, Sent::received);
  EXPECT_EQ(ack.reply, "ok");
  // Each stalled connection must be closed by the listener, not merely outlived by the test.
  for (auto& connection : stalled) EXPECT_TRUE(connection.closed_by_peer(30s));
}

TEST_F(Listener, HoldsABoundedNumberOfSenders) {
  listen();
  const std::size_t before = open_descriptors();
  // Three times the limit of idle connections forces the listener to drop older ones to make room.
  const std::size_t opened = 3 * platform::InstanceListener::kMaxSenders;
  std::vector<test::UnixConnection> idle;
  for (std::size_t i = 0; i < opened; ++i) idle.emplace_back(endpoint());

  // Connections are taken in turn, so each idle one was taken before this one was served.
  const auto [sent, ack] = send_one();
  EXPECT_EQ(sent, Sent::received);
  EXPECT_EQ(ack.reply, "ok");
  // This process holds its own ends of them, and the listener no more than its limit of the other ends.
  EXPECT_LE(open_descriptors() - before, opened + platform::InstanceListener::kMaxSenders);
  // The one that waited longest made room first.
  EXPECT_TRUE(idle.front().closed_by_peer(0ms));
}

TEST_F(Listener, HandlerThatThrowsEndsOnlyItsOwnMessage) {
  std::atomic<int> calls{0};
  listen([&](platform::InstanceMessage, std::unique_ptr<platform::InstanceAck> ack) {
    // Only the first call throws (calls is 0 before the increment). Later calls acknowledge
    // normally.
    if (calls++ == 0) throw std::runtime_error("bad message");
    ack->send("ok");
  });
  // Received, then closed without an acknowledgement.
  const auto [first_sent, first_ack] = send_one();
  EXPECT_EQ(first_sent, Sent::received);
  EXPECT_EQ(first_ack.reply, std::nullopt);
  // The sender sees the link close rather than time out, so it learns at once that no ACK will
  // come.
  EXPECT_FALSE(first_ack.timed_out);

  const auto [next_sent, next_ack] = send_one();
  EXPECT_EQ(next_sent, Sent::received);
  EXPECT_EQ(next_ack.reply, "ok");
  // The thrown message reaches the log, ending the line checked below.
  const auto lines = test::log_lines(logs_.path());
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
    return line.ends_with("single-instance hand-over failed: bad message");
  })) << testing::PrintToString(lines);
}

TEST_F(Listener, SenderTurnedAwayIsToldSoAndOneNobodyServesDidNotReceive) {
  // Nobody accepts: the connection waits in the socket's queue, as at a first copy that is stopped.
  const int queued = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(endpoint().string().size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, endpoint().c_str());
  ASSERT_EQ(bind(queued, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(queued, 4), 0);
  // The connection succeeds but nobody reads, so the send reports not_received rather than
  // refused.
  EXPECT_EQ(send_one().first, Sent::not_received);
  // Accepting and closing the queued connection clears it, so the next send starts from an empty
  // queue.
  close(accept(queued, nullptr, nullptr));  // what that sender left in the queue

  // Accepted and closed unread: it runs but would not take the message.
  std::thread closing([&] { close(accept(queued, nullptr, nullptr)); });
  EXPECT_EQ(send_one().first, Sent::refused);
  closing.join();
  close(queued);
}

// ---- the server program's main thread --------------------------------------------

TEST(TaskLoop, RunsTasksInOrderOnItsThreadUntilStopped) {
  // Tasks posted before run() queue up; the stop task is posted last, so run() returns after all
  // three have run.
  TaskLoop loop;
  std::vector<int> ran;
  std::thread::id ran_on;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(loop.post([&, i] {
      ran.push_back(i);
      ran_on = std::this_thread::get_id();
    }));
  ASSERT_TRUE(loop.post([&] { loop.stop(); }));
  std::thread runner([&] { loop.run(); });
  runner.join();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_NE(ran_on, std::this_thread::get_id());
  // Once stopped, the loop rejects new tasks, and post returns false.
  EXPECT_FALSE(loop.post([] {}));
}

}  // namespace
}  // namespace tallowmere::instance
