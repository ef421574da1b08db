#pragma once
// The window program's main thread runs the Windows message loop; other
// threads hand it work through a message-only window of its own.

#include <expected>
#include <string>

namespace tallowmere::desktop {

class DesktopShell;

// On the main thread, before its loop runs. The error is the system's text.
std::expected<void, std::string> open_main_thread_tasks();
// The shell show_main_window() acts through; null before the window exists.
void set_main_shell(DesktopShell* shell);
// Runs the message loop until end_main_loop(); tasks queued after that are dropped.
void run_main_loop();
// Main thread only.
void end_main_loop();
// Whether the caller is the thread that opened the main thread's tasks.
bool on_main_thread();

}  // namespace tallowmere::desktop
