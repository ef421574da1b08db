#include "app/instance/claim.h"

#include <algorithm>
#include <thread>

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

// How a hand-over attempt ended when it did not hand over.
struct NotHandedOver {
  std::int64_t primary_pid = 0;   // whom a take-over may end; 0: nobody
  bool endpoint_missing = false;  // no one to talk to: wait for the lock without ending anyone
};

// Holding the gate, so that later copies started together talk to the first copy one at a time.
std::variant<HandedOver, NotHandedOver> hand_over(const platform::InstanceScope& locks,
                                                  const platform::InstanceScope& scope, const Names& names,
                                                  const HandOver& self, const Timing& timing) {
  auto gate = platform::NamedLock::acquire(locks, names.gate, timing.gate_wait);
  if (!gate) {
    if (gate.error().timed_out)
      log::warn(kLog, "single-instance: notify gate timed out ({})", gate.error().detail);
    else
      log::warn(kLog, "single-instance: CreateMutexW(notify gate) failed ({})", gate.error().detail);
    // Looked up only now, for the take-over: a connection held through the wait would stall the listener.
    auto link = platform::InstanceLink::connect(scope, names.endpoint, timing.send_timeout);
    if (!link || !(*link)->peer_is_this_user()) return NotHandedOver{0, true};
    return NotHandedOver{(*link)->peer_pid(), false};
  }

  auto link = platform::InstanceLink::connect(scope, names.endpoint, timing.send_timeout);
  if (!link) {
    log::warn(kLog, "single-instance: mutex held but SI window missing; attempting takeover");
    return NotHandedOver{0, true};
  }
  if (!(*link)->peer_is_this_user()) {
    log::warn(kLog, "single-instance: pid {} listens as another user; not handing over to it", (*link)->peer_pid());
    return NotHandedOver{0, true};
  }
  const std::int64_t pid = (*link)->peer_pid();
  if (!(*link)->send(platform::InstanceMessage{kHandOverTag, encode_hand_over(self)}, timing.send_timeout))
    return NotHandedOver{pid, false};
  auto ack = (*link)->wait_for_ack(timing.ack_wait);
  if (ack.reply) return HandedOver{std::move(*ack.reply)};
  if (ack.timed_out)
    log::warn(kLog, "single-instance: main-thread ACK timed out after {}ms (zombie primary?)", timing.ack_wait.count());
  else
    log::warn(kLog, "single-instance: primary closed the link without a main-thread ACK");
  return NotHandedOver{pid, false};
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

}  // namespace

ClaimOutcome claim_instance(const platform::InstanceScope& locks, const platform::InstanceScope& endpoints,
                            const std::string& prefix, const HandOver& self, const Timing& timing) {
  const Names names = names_for(prefix);
  auto lock = platform::NamedLock::acquire(locks, names.lock, std::chrono::milliseconds(0));
  if (lock) return BecamePrimary{std::make_unique<Primary>(endpoints, names.endpoint, std::move(*lock))};
  if (!lock.error().timed_out) {
    log::warn(kLog, "single-instance: CreateMutexW failed ({})", lock.error().detail);
    return Unguarded{};
  }

  auto attempt = hand_over(locks, endpoints, names, self, timing);
  if (auto* done = std::get_if<HandedOver>(&attempt)) return std::move(*done);
  const auto& failed = std::get<NotHandedOver>(attempt);
  if (!failed.endpoint_missing) {
    log::info(kLog, "single-instance: primary unresponsive (WndProc and/or main ACK); taking over");
    end_hung_primary(failed.primary_pid, timing);
  }

  auto taken = platform::NamedLock::acquire(locks, names.lock, timing.lock_wait);
  if (!taken) {
    log::warn(kLog, "single-instance: could not acquire mutex after takeover attempt ({}); exiting",
              taken.error().detail);
    return GaveUp{};
  }
  return BecamePrimary{std::make_unique<Primary>(endpoints, names.endpoint, std::move(*taken))};
}

}  // namespace tallowmere::instance
