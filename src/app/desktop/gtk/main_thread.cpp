// The window's thread is the one running the GTK main loop; other threads reach
// it through idle callbacks on the default main context.
#include <atomic>
#include <memory>

#include <gtk/gtk.h>

#include "app/desktop/gtk/window_state.h"
#include "app/desktop/window_host.h"
#include "util/threads.h"

namespace tallowmere::desktop {
namespace {

std::atomic<bool> loop_running{false};
DesktopShell* shell = nullptr;

gboolean run_task(gpointer data) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  // An exception must not unwind through the GTK main loop's C frames.
  run_reporting_failure("window-thread task", *task, nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace

void set_window_loop_running(bool running) { loop_running = running; }

void set_main_shell(DesktopShell* main_shell) { shell = main_shell; }

bool run_on_window_thread(std::function<void()> task) {
  if (!loop_running) return false;
  // Default priority: ahead of idle work, in the order queued.
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_task, new std::function<void()>(std::move(task)), nullptr);
  return true;
}

void show_main_window() {
  if (shell != nullptr) shell->show_main_window();
}

}  // namespace tallowmere::desktop
