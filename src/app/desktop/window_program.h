#pragma once
// The desktop program: the whole start-up with the main window and the tray.
// The window and its toolkit live in a module of their own, loaded only when a
// window is asked for, so the command-line runs never pay for loading them.

#include <optional>

#include "cli/cli.h"

namespace tallowmere {

// Runs the program in its window until quit (the process then ends with exit
// code 0). Returns the exit status when start-up fails, and nothing at all when
// no window can be shown (no display, or no window module that loads): the
// caller then serves the page instead.
std::optional<int> run_window_program(const ServeOptions& options);

// The window module's one export, its name, and what it answers when it cannot show a window.
using WindowProgramEntry = int (*)(const ServeOptions& options);
inline constexpr char kWindowProgramEntry[] = "tallowmere_run_window_program";
inline constexpr char kWindowModuleStem[] = "tallowmere-window";
inline constexpr int kNoWindow = -1;

}  // namespace tallowmere
