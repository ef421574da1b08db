#pragma once
// Who may hold a connection, so that clients without the token can never keep
// the page's own requests out, and nothing grows without bound.
//
// Connections that have not shown the token in their current request (still
// sending a head, idle between requests, being refused) wait in a short list,
// oldest first. When it is full, a newcomer is let in only by dropping the
// oldest, and only once that one has had its grace: a burst of real clients,
// whose heads arrive at once, is never dropped, while connections that sit on
// half a head are. A token holder's request or event stream takes one of a
// fixed number of places instead; beyond them it is answered 503.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>

namespace tallowmere::server {

using ConnectionId = std::uint64_t;

// The defaults are the host's options.
struct AdmissionLimits {
  std::size_t waiting;
  std::size_t active;   // requests and event streams together
  std::size_t streams;  // of those, event streams
  std::chrono::milliseconds grace;
};

class Admission {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Place { request, event_stream };

  explicit Admission(AdmissionLimits limits) : limits_(limits) {}

  // A newcomer fits without dropping anyone.
  bool has_room() const { return waiting_.size() < limits_.waiting; }
  // The waiting connection to drop for a newcomer: the oldest, once past its grace.
  std::optional<ConnectionId> droppable(Clock::time_point now) const;
  // When the oldest waiting connection becomes droppable; only when one waits.
  Clock::time_point next_droppable() const;

  // Joins the end of the waiting list, giving back any place it held. One
  // that is waiting already keeps its turn: being refused does not make a
  // connection young again.
  void wait(ConnectionId id, Clock::time_point now);
  // Moves a waiting connection to a place; false (and it keeps waiting) when none is free.
  bool take(ConnectionId id, Place place);
  // Leaves the list or its place.
  void release(ConnectionId id);

  std::size_t waiting() const { return waiting_.size(); }
  std::size_t requests() const { return requests_; }
  std::size_t streams() const { return streams_; }

 private:
  struct Waiting {
    ConnectionId id;
    Clock::time_point since;
  };
  struct Entry {
    std::optional<Place> place;                // nullopt while waiting
    std::list<Waiting>::iterator in_list;      // valid while waiting
  };

  void drop_entry(std::unordered_map<ConnectionId, Entry>::iterator it);

  AdmissionLimits limits_;
  std::list<Waiting> waiting_;
  std::unordered_map<ConnectionId, Entry> entries_;
  std::size_t requests_ = 0;
  std::size_t streams_ = 0;
};

}  // namespace tallowmere::server
