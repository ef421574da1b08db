#pragma once
// Events from the back end to every connected page. Hosts subscribe; workers
// emit without knowing which host runs and without waiting for any page.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace tallowmere {

class EventHub {
 public:
  using Listener = std::function<void(std::string_view name, const Json& payload)>;

  // Returns an id for unsubscribe().
  std::uint64_t subscribe(Listener listener);
  void unsubscribe(std::uint64_t id);

  // Hands the event to every listener; listeners must only queue it.
  void emit(std::string_view name, const Json& payload);

 private:
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::vector<std::pair<std::uint64_t, Listener>> listeners_;
};

}  // namespace tallowmere
