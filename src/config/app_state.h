#pragma once
// The one process-wide state object: the live configuration under its lock.

#include <mutex>

#include "config/app_config.h"

namespace tallowmere {

struct AppState {
  std::mutex config_mutex;
  AppConfig config;

  AppConfig copy_config() {
    std::lock_guard lock(config_mutex);
    return config;
  }
};

}  // namespace tallowmere
