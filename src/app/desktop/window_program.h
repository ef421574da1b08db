#pragma once
// The desktop program: the whole start-up with the main window and the tray.

#include <optional>

#include "cli/cli.h"

namespace tallowmere {

// Runs the program in its window until quit (the process then ends with exit
// code 0). Returns the exit status when start-up fails, and nothing at all when
// no window can be shown (no display): the caller then serves the page instead.
std::optional<int> run_window_program(const ServeOptions& options);

}  // namespace tallowmere
