#pragma once
// What the last clean scan saw of each item it listed, kept on this side: the
// page hands items back by path, and the execution acts on a path only while
// it still names the very file the scan listed.

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/folder_handle.h"

namespace tallowmere {

// By item path, exactly as the scan wrote it.
using SeenItems = std::unordered_map<std::string, platform::SeenEntry>;

// The newest finished clean scan's items; empty before the first.
class SeenItemsSlot {
 public:
  std::shared_ptr<const SeenItems> get() const {
    std::lock_guard lock(mutex_);
    return seen_ ? seen_ : std::make_shared<const SeenItems>();
  }
  void set(SeenItems seen) {
    auto fresh = std::make_shared<const SeenItems>(std::move(seen));
    std::lock_guard lock(mutex_);
    seen_ = std::move(fresh);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const SeenItems> seen_;
};

}  // namespace tallowmere
