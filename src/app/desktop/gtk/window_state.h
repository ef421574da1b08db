#pragma once
// The window program's own hold on what window_host.h offers other parts.

#include "app/desktop/desktop_shell.h"

namespace tallowmere::desktop {

// Set before the main loop starts taking tasks, cleared once it stopped.
void set_window_loop_running(bool running);
// The shell show_main_window() acts through; null before the window exists.
void set_main_shell(DesktopShell* shell);

}  // namespace tallowmere::desktop
