#pragma once
// Reading config.json at start-up and writing it after every settings change.

#include <expected>
#include <string>

#include "config/app_config.h"

namespace tallowmere {

// Never fails: a missing or unreadable file gives the defaults; a damaged one
// is set aside as "corrupt-<time stamp>.json" and gives the defaults.
AppConfig load_config();

// Keeps the last good file as config.json.bak, then replaces config.json
// through a uniquely named temporary file, both as a whole and readable by the
// user alone; other processes saving wait on "config.json.lock". Call with the
// config mutex held.
std::expected<void, std::string> save_config(const AppConfig& config);

}  // namespace tallowmere
