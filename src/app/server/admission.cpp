#include "app/server/admission.h"

namespace tallowmere::server {

std::optional<ConnectionId> Admission::droppable(Clock::time_point now) const {
  if (waiting_.empty() || now - waiting_.front().since < limits_.grace) return std::nullopt;
  return waiting_.front().id;
}

Admission::Clock::time_point Admission::next_droppable() const { return waiting_.front().since + limits_.grace; }

void Admission::wait(ConnectionId id, Clock::time_point now) {
  if (auto it = entries_.find(id); it != entries_.end()) {
    if (!it->second.place) return;
    drop_entry(it);
  }
  waiting_.push_back({id, now});
  entries_.emplace(id, Entry{std::nullopt, std::prev(waiting_.end())});
}

bool Admission::take(ConnectionId id, Place place) {
  const auto it = entries_.find(id);
  if (it == entries_.end() || it->second.place) return false;
  if (requests_ + streams_ >= limits_.active) return false;
  if (place == Place::event_stream && streams_ >= limits_.streams) return false;
  waiting_.erase(it->second.in_list);
  it->second.place = place;
  ++(place == Place::request ? requests_ : streams_);
  return true;
}

void Admission::release(ConnectionId id) {
  if (auto it = entries_.find(id); it != entries_.end()) drop_entry(it);
}

void Admission::drop_entry(std::unordered_map<ConnectionId, Entry>::iterator it) {
  if (!it->second.place)
    waiting_.erase(it->second.in_list);
  else
    --(*it->second.place == Place::request ? requests_ : streams_);
  entries_.erase(it);
}

}  // namespace tallowmere::server
