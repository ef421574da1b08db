#include "commands/event_hub.h"

#include <algorithm>

namespace tallowmere {

std::uint64_t EventHub::subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  const auto id = next_id_++;
  listeners_.emplace_back(id, std::move(listener));
  return id;
}

void EventHub::unsubscribe(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void EventHub::emit(std::string_view name, const Json& payload) {
  std::lock_guard lock(mutex_);
  for (const auto& [id, listener] : listeners_) listener(name, payload);
}

}  // namespace tallowmere
