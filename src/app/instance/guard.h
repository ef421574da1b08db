#pragma once
// The guard as the program's start-up runs it: one running copy per user and
// data folder, whichever front end (window or server) it shows.

#include <filesystem>
#include <memory>
#include <string>

#include "app/instance/primary.h"

namespace tallowmere::instance {

// The guard's name prefix for a data folder: the application identifier and a
// digest of the folder's canonical path, so copies with other data folders
// (portable ones, other HOMEs) run side by side.
std::string prefix_for_data_folder(const std::filesystem::path& data_folder);

// Where the first copy listens: the program's private runtime folder.
std::expected<std::filesystem::path, std::string> guard_folder();

// Where the instance lock and the gate lie: "run" in the data folder they
// guard (made private), so every copy for that folder meets them, whatever
// runtime folder its environment names.
std::expected<std::filesystem::path, std::string> lock_folder(const std::filesystem::path& data_folder);

// Returns the first copy's guard, to keep until the process ends (nullptr: this
// copy runs without one, which is logged). A later copy does not return: it
// prints the first copy's reply (its server line) and ends with exit code 0,
// as it does when a first copy that does not answer cannot be replaced.
std::unique_ptr<Primary> guard_this_copy();

}  // namespace tallowmere::instance
