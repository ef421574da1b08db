#pragma once
// Everything a command body may touch: the state, the slots, the event hub and
// the hooks a host provides.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "clean/seen.h"
#include "commands/event_hub.h"
#include "commands/running_workers.h"
#include "commands/slots.h"
#include "config/app_state.h"
#include "diagnostics/diagnostics.h"
#include "scan/walk.h"
#include "theme/theme.h"

namespace tallowmere {

// What the window's keys ask of a host that has a window; each queues its work
// on the window's thread and returns.
struct WindowControls {
  std::function<void()> quit;   // as the tray's quit
  std::function<void()> close;  // as the window's close button: into the tray where one can bring it back
};

struct AppContext {
  // A running scan is told to stop first, so that waiting for the workers (below) is short.
  ~AppContext() { scan_cancel.cancel(); }

  AppState state;
  ScanResultSlot scan_result;
  ScanCancelSlot scan_cancel;
  DiagnosticsBuffer diagnostics;
  // What the newest clean scan saw of each item, for the execution to check against.
  SeenItemsSlot clean_seen;
  std::atomic<bool> menu_lang_zh{false};
  EventHub events;

  // Set by a host that has a window; the server host has none.
  WindowThemeSetter set_window_theme;
  WindowControls window_controls;
  // Folders added to the drive list as fixed drives (serve --drive).
  std::vector<std::string> extra_drives;
  // How scans list folders; tests slow or block the lister through it.
  WalkOptions walk_options;

  // Last, so it goes first: the context ends only after the workers using it have.
  RunningWorkers workers;
};

}  // namespace tallowmere
