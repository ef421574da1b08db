#pragma once
// Deciding which copy this is. The first copy takes the instance lock and
// listens; a later one queues at the gate, hands its start over, waits for the
// first copy's main thread to acknowledge it and ends. Only a first copy that
// took the connection and then did not answer in time is ended (and only when
// it runs the same executable file name as this user), and this copy takes its
// place; a later copy that gets no turn (the gate held too long, the message
// turned away) asks again for a while and otherwise ends, leaving it running.

#include <memory>
#include <string>
#include <variant>

#include "app/instance/hand_over.h"
#include "app/instance/primary.h"
#include "app/instance/protocol.h"
#include "platform/instance.h"

namespace tallowmere::instance {

// This copy goes on as the first one.
struct BecamePrimary {
  std::unique_ptr<Primary> primary;
};
// The first copy took the start over; its reply is the text to show.
struct HandedOver {
  std::string reply;
};
// No guard could be set up; this copy goes on without one.
struct Unguarded {};
// The first copy could not be handed the start nor replaced; this copy ends.
struct GaveUp {};

using ClaimOutcome = std::variant<BecamePrimary, HandedOver, Unguarded, GaveUp>;

// `prefix` names the guard's objects (the suffixes of protocol.h follow it): the
// instance lock and the gate in `locks`, the first copy's endpoint in `endpoints`.
ClaimOutcome claim_instance(const platform::InstanceScope& locks, const platform::InstanceScope& endpoints,
                            const std::string& prefix, const HandOver& self, const Timing& timing = {});

}  // namespace tallowmere::instance
