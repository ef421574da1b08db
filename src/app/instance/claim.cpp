#include "app/instance/claim.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <variant>

#include "log/log.h"
#include "platform/platform.h"
#include "util/path.h"

namespace tallowmere::instance {
namespace {

struct Names {
  std::string lock;
  std::string endpoint;
  std::string gate;
};

Names names_for(const std::string& prefix) {
  return {prefix + std::string(kInstanceLockSuffix), prefix + std::string(kEndpointSuffix),
          prefix + std::string(kGateSuffix)};
}

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

using Clock = std::chrono::steady_clock;

// While waiting for a turn, the gate and the instance lock are tried about this often.
constexpr std::chrono::milliseconds kRetrySlice{200};

// How one turn at the first copy ended when it did not hand over.
struct Unanswered {  // it took the connection and did not answer: a take-over may end it
  std::int64_t pid = 0;
};
struct Unreachable {};  // nobody to talk to: wait for the lock, end nobody
struct NoTurn {};       // it may well be healthy but gave this copy no turn now: ask again, end nobody
using Attempt = std::variant<HandedOver, Unanswered, Unreachable, NoTurn>;

// One turn at the first copy, the gate held so that later copies started together talk one at a time.
Attempt talk(const platform::InstanceScope& scope, const Names& names, const HandOver& self, const Timing& timing) {
  auto link = platform::InstanceLink::connect(scope, names.endpoint, timing.send_timeout);
  if (!link) {
    log::warn(kLog, "single-instance: mutex held but SI window missing; attempting takeover");
    return Unreachable{};
  }
  if (!(*link)->peer_is_this_user()) {
    log::warn(kLog, "single-instance: pid {} listens as another user; not handing over to it", (*link)->peer_pid());
    return Unreachable{};
  }
  const std::int64_t pid = (*link)->peer_pid();
  using Sent = platform::InstanceLink::Sent;
  switch ((*link)->send(platform::InstanceMessage{kHandOverTag, encode_hand_over(self)}, timing.send_timeout)) {
    case Sent::received:
      break;
    case Sent::not_received:
      return Unanswered{pid};
    case Sent::refused:
      return NoTurn{};
  }
  auto ack = (*link)->wait_for_ack(timing.ack_wait);
  if (ack.reply) return HandedOver{std::move(*ack.reply)};
  if (ack.timed_out)
    log::warn(kLog, "single-instance: main-thread ACK timed out after {}ms (zombie primary?)", timing.ack_wait.count());
  else
    log::warn(kLog, "single-instance: primary closed the link without a main-thread ACK");
  return Unanswered{pid};
}

// Queues at the gate for up to `wait`, then takes a turn. A gate held that long by
// another start says nothing about the first copy, so it is no reason to end it.
Attempt queue_and_talk(const platform::InstanceScope& locks, const platform::InstanceScope& scope, const Names& names,
                       const HandOver& self, const Timing& timing, std::chrono::milliseconds wait,
                       bool report_time_out) {
  auto gate = platform::NamedLock::acquire(locks, names.gate, wait);
  if (gate) return talk(scope, names, self, timing);
  if (!gate.error().timed_out) {
    log::warn(kLog, "single-instance: CreateMutexW(notify gate) failed ({})", gate.error().detail);
    return Unreachable{};
  }
  if (report_time_out) log::warn(kLog, "single-instance: notify gate timed out ({})", gate.error().detail);
  return NoTurn{};
}

// Ends a first copy that does not answer, but only one that runs this same
// executable file name as this same user: anything else is left alone.
void end_hung_primary(std::int64_t pid, const Timing& timing) {
  if (pid == 0 || pid == platform::current_process_id()) return;
  const auto own_path = platform::executable_path();
  if (!own_path) return;
  const std::string own_name = utf8_from_path(own_path->filename());
  if (own_name.empty()) return;

  auto process = platform::OtherProcess::open(pid);
  if (!process) {
    log::warn(kLog, "single-instance: could not resolve image for pid {}", pid);
    return;
  }
  const auto image = (*process)->executable();
  if (!image || image->empty()) {
    log::warn(kLog, "single-instance: could not resolve image for pid {}", pid);
    return;
  }
  const std::string other_name = utf8_from_path(image->filename());
  if (!same_ignoring_ascii_case(other_name, own_name)) {
    log::warn(kLog, "single-instance: refusing to terminate pid {} ({} != {})", pid, other_name, own_name);
    return;
  }
  if (!(*process)->runs_as_this_user()) {
    log::warn(kLog, "single-instance: refusing to terminate pid {} (another user's process)", pid);
    return;
  }
  log::info(kLog, "single-instance: terminating hung/zombie primary pid {}", pid);
  if (auto ended = (*process)->terminate(); !ended) {
    log::warn(kLog, "single-instance: TerminateProcess({}) failed ({})", pid, ended.error());
    return;
  }
  (*process)->wait_for_exit(timing.exit_wait);
  std::this_thread::sleep_for(timing.after_exit);
}

BecamePrimary become_primary(const platform::InstanceScope& endpoints, const Names& names, platform::NamedLock lock) {
  return BecamePrimary{std::make_unique<Primary>(endpoints, names.endpoint, std::move(lock))};
}

}  // namespace

ClaimOutcome claim_instance(const platform::InstanceScope& locks, const platform::InstanceScope& endpoints,
                            const std::string& prefix, const HandOver& self, const Timing& timing) {
  const Names names = names_for(prefix);
  auto lock = platform::NamedLock::acquire(locks, names.lock, std::chrono::milliseconds(0));
  if (lock) return become_primary(endpoints, names, std::move(*lock));
  if (!lock.error().timed_out) {
    log::warn(kLog, "single-instance: CreateMutexW failed ({})", lock.error().detail);
    return Unguarded{};
  }

  Attempt attempt = queue_and_talk(locks, endpoints, names, self, timing, timing.gate_wait, true);
  // Without a turn, ask again for as long as a take-over could have taken, and
  // take the first copy's place should it end meanwhile.
  const auto ask_until = Clock::now() + timing.exit_wait + timing.lock_wait;
  while (std::holds_alternative<NoTurn>(attempt)) {
    if (auto freed = platform::NamedLock::acquire(locks, names.lock, std::chrono::milliseconds(0)))
      return become_primary(endpoints, names, std::move(*freed));
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(ask_until - Clock::now());
    if (left <= std::chrono::milliseconds(0)) break;
    const auto slice = std::min(kRetrySlice, left);
    const auto next_try = Clock::now() + slice;
    attempt = queue_and_talk(locks, endpoints, names, self, timing, slice, false);
    if (std::holds_alternative<NoTurn>(attempt)) std::this_thread::sleep_until(next_try);
  }

  if (auto* done = std::get_if<HandedOver>(&attempt)) return std::move(*done);
  if (std::holds_alternative<NoTurn>(attempt)) {
    const auto asked = timing.gate_wait + timing.exit_wait + timing.lock_wait;
    log::warn(kLog, "single-instance: no turn at the running copy within {}ms; leaving it running and exiting",
              asked.count());
    return GaveUp{};
  }
  if (const auto* unanswered = std::get_if<Unanswered>(&attempt)) {
    log::info(kLog, "single-instance: primary unresponsive (WndProc and/or main ACK); taking over");
    end_hung_primary(unanswered->pid, timing);
  }

  auto taken = platform::NamedLock::acquire(locks, names.lock, timing.lock_wait);
  if (!taken) {
    log::warn(kLog, "single-instance: could not acquire mutex after takeover attempt ({}); exiting",
              taken.error().detail);
    return GaveUp{};
  }
  return become_primary(endpoints, names, std::move(*taken));
}

}  // namespace tallowmere::instance
