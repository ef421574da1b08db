#pragma once
// The page's channel inside the window. The message handler "tallowmere"
// lives in a script world of its own ("tallowmere-bridge"), which the page's
// scripts cannot enter: a relay script is put into that world only in the
// top frame at tallowmere://app/, and it hands the page one end of a
// MessageChannel when the page posts "tallowmere:connect" to its own window
// (the answer is "tallowmere:channel" with the port). A page from anywhere
// else has neither the handler nor the relay, and a message that arrives
// while the view is not at tallowmere://app/ is dropped.
//
// The page sends one JSON text per command: {"id":N,"cmd":NAME,"args":{...}};
// the command runs on a thread of its own and its reply goes back as
// {"reply":[id, ok, value]} on the channel. Events from the hub follow as
// {"event":[name, payload]}, in the order emitted. "plugin:dialog|save" shows
// the native dialog at the place the command suggests and answers the chosen
// path, or null when cancelled.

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
inline constexpr const char* kBridgeWorld = "tallowmere-bridge";

using Dispatcher = std::function<CommandReply(std::string_view name, std::string_view body)>;

class WindowBridge {
 public:
  // Window thread; before the page loads.
  WindowBridge(WebKitWebView* view, Dispatcher dispatch, EventHub& events);
  ~WindowBridge();
  WindowBridge(const WindowBridge&) = delete;
  WindowBridge& operator=(const WindowBridge&) = delete;

  // One message as the page posted it, once its sender was found to be the page; exposed for
  // tests of hostile input.
  void receive(std::string_view message);

 private:
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  bool at_page() const;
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
