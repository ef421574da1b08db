#pragma once
// What the rest of the program may ask of the desktop window, from any thread,
// without knowing which toolkit draws it.

#include <functional>

namespace tallowmere::desktop {

// Queues `task` to run on the window's thread (the one running its event loop).
// False when no window loop runs (serve mode, before the window exists, after
// quit): the task is then dropped and the caller must not wait for it.
bool run_on_window_thread(std::function<void()> task);

// Shows the main window, restores it when minimised, raises it and gives it the
// keyboard focus, then puts the brand icon on it again. Window thread only; does
// nothing when there is no window.
void show_main_window();

}  // namespace tallowmere::desktop
