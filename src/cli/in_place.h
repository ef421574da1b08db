#pragma once
// What the subcommands that scan in place share.

#include <cstdint>
#include <optional>
#include <string>

#include "commands/scan_session.h"

namespace tallowmere {

// "512 B", "1.5 MiB": sizes as a person reads them.
std::string human_bytes(std::uint64_t bytes);

// Replaces the progress line on stderr; only call when stderr is a terminal.
void show_progress_line(const std::string& text);
void clear_progress_line();

// One scan session of `path`, as the page runs it, with its progress on stderr
// when that is a terminal. Its usage goes to the history only with `record`.
// A failure is printed there and gives nullopt; so are the places that could not be read.
std::optional<ScanSuccess> scan_in_place(const std::string& path, bool use_mft, bool record);

// 1 when some place could not be read (as du), else 0: the output is complete either way.
int scan_exit_status(const ScanResult& result);

}  // namespace tallowmere
