#pragma once
// The page's channel inside the window. The page posts one JSON text per
// command to the script message handler "tallowmere": {"id":N,"cmd":NAME,
// "args":{...}}; the command runs on a thread of its own and its reply goes
// back as window.__tallowmere.reply(id, ok, value). Events from the hub go
// to window.__tallowmere.event(name, payload), in the order emitted.
// "plugin:dialog|save" shows the native dialog at the place the command
// suggests and answers the chosen path, or null when cancelled.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "app/server/command_threads.h"
#include "commands/event_hub.h"
#include "commands/router.h"

namespace tallowmere::desktop {

inline constexpr const char* kMessageHandler = "tallowmere";

using Dispatcher = std::function<CommandReply(std::string_view name, std::string_view body)>;

class WindowBridge {
 public:
  // Window thread; before the page loads.
  WindowBridge(WebKitWebView* view, Dispatcher dispatch, EventHub& events);
  ~WindowBridge();
  WindowBridge(const WindowBridge&) = delete;
  WindowBridge& operator=(const WindowBridge&) = delete;

  // One message as the page posted it; exposed for tests of hostile input.
  void receive(std::string_view message);

 private:
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  void reply(std::uint64_t id, const CommandReply& reply);
  void queue_script(std::string script);
  void run_queued_scripts();

  WebKitWebView* view_;
  Dispatcher dispatch_;
  EventHub& events_;
  std::uint64_t subscription_ = 0;
  server::CommandThreads threads_;
  std::mutex mutex_;
  std::deque<std::string> scripts_;
  bool drain_queued_ = false;
};

}  // namespace tallowmere::desktop
