#include "app/desktop/gtk/bridge.h"

#include "app/desktop/gtk/page_scheme.h"
#include "app/desktop/gtk/save_dialog.h"
#include "app/desktop/window_host.h"
#include "log/log.h"
#include "util/json.h"

namespace tallowmere::desktop {
namespace {

// The relay between the page's world and the bridge's (see bridge.h). The handshake's two texts
// are also in ui/src/bridge.ts.
constexpr const char* kRelayScript = R"js((() => {
  const handler = window.webkit.messageHandlers.tallowmere;
  const channel = new MessageChannel();
  let handed = false;
  channel.port1.onmessage = (e) => {
    if (typeof e.data === 'string') handler.postMessage(e.data);
  };
  window.__tallowmere = {
    reply: (id, ok, value) => channel.port1.postMessage({ reply: [id, ok, value] }),
    event: (name, payload) => channel.port1.postMessage({ event: [name, payload] }),
  };
  // Only the page's own window asks, and only once per page.
  window.addEventListener('message', (e) => {
    if (handed || e.source !== window || e.data !== 'tallowmere:connect') return;
    handed = true;
    window.postMessage('tallowmere:channel', '*', [channel.port2]);
  });
})();)js";

// Largest id a page's number holds exactly.
constexpr std::uint64_t kMaxId = (std::uint64_t{1} << 53) - 1;

// JSON with every non-ASCII character escaped is a JavaScript expression as it stands.
std::string script_literal(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }

struct Message {
  std::uint64_t id = 0;
  std::string command;
  std::string args;  // a JSON object's text
};

// The page is ours, but what reaches the handler is still checked before use.
std::optional<Message> decode_message(std::string_view text, std::string& why) {
  auto doc = parse_json(text);
  if (!doc) {
    why = doc.error();
    return std::nullopt;
  }
  const Json& value = doc->value;
  if (!value.is_object()) {
    why = "not an object";
    return std::nullopt;
  }
  const auto id = value.find("id");
  const auto cmd = value.find("cmd");
  const auto args = value.find("args");
  if (id == value.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > kMaxId) {
    why = "no usable id";
    return std::nullopt;
  }
  if (cmd == value.end() || !cmd->is_string()) {
    why = "no command name";
    return std::nullopt;
  }
  if (args != value.end() && !args->is_object()) {
    why = "arguments are not an object";
    return std::nullopt;
  }
  return Message{id->get<std::uint64_t>(), cmd->get<std::string>(), args == value.end() ? "" : dump_compact(*args)};
}

}  // namespace

WindowBridge::WindowBridge(WebKitWebView* view, Dispatcher dispatch, EventHub& events)
    : view_(view), dispatch_(std::move(dispatch)), events_(events) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
  g_signal_connect(content, "script-message-received::tallowmere", G_CALLBACK(&on_message), this);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kMessageHandler, kBridgeWorld);
  const std::string page_pattern = std::string(kPageUrl) + "*";
  const gchar* const page_only[] = {page_pattern.c_str(), nullptr};
  WebKitUserScript* relay =
      webkit_user_script_new_for_world(kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, page_only, nullptr);
  webkit_user_content_manager_add_script(content, relay);
  webkit_user_script_unref(relay);
  subscription_ = events_.subscribe([this](std::string_view name, const Json& payload) {
    queue_script("window.__tallowmere&&window.__tallowmere.event(" + script_literal(Json(std::string(name))) + "," +
                 script_literal(payload) + ")");
  });
}

WindowBridge::~WindowBridge() {
  events_.unsubscribe(subscription_);
  threads_.join_all();
}

bool WindowBridge::at_page() const { return is_page_address(webkit_web_view_get_uri(view_)); }

void WindowBridge::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* bridge = static_cast<WindowBridge*>(self);
  // The signal names no frame: the relay is only ever in the page's top frame, and the view must still be there.
  if (!bridge->at_page()) {
    const char* uri = webkit_web_view_get_uri(bridge->view_);
    log::warn(log::kHost, "window message dropped: the view is not at the page but at {}", uri != nullptr ? uri : "nothing");
    return;
  }
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) {
    log::warn(log::kHost, "window message dropped: not a string");
    return;
  }
  char* text = jsc_value_to_string(value);
  bridge->receive(text);
  g_free(text);
}

void WindowBridge::receive(std::string_view text) {
  std::string why;
  auto message = decode_message(text, why);
  if (!message) {
    log::warn(log::kHost, "window message dropped: {}", why);
    return;
  }
  const auto id = message->id;
  // Commands may take long (a report's webhook); the window never waits for one.
  const bool started = threads_.start([this, message = std::move(*message)] {
    CommandReply answer;
    try {
      answer = dispatch_(message.command, message.args);
    } catch (const std::exception& e) {
      log::warn(log::kHost, "command {} threw: {}", message.command, e.what());
      answer = {ReplyStatus::failed, Json("internal error")};
    }
    // The command checked the arguments and found a free name; the user picks the place.
    if (message.command == kSaveDialogCommand && answer.status == ReplyStatus::ok && answer.value.is_string()) {
      const bool asked = run_on_window_thread([this, id = message.id, suggested = answer.value.get<std::string>()] {
        ask_save_path(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view_))), suggested,
                      [this, id](std::optional<std::string> chosen) {
                        reply(id, {ReplyStatus::ok, chosen ? Json(*chosen) : Json(nullptr)});
                      });
      });
      if (asked) return;
    }
    reply(message.id, answer);
  }, [this, id](std::string) { reply(id, {ReplyStatus::failed, Json("internal error")}); });
  if (!started) reply(id, {ReplyStatus::failed, Json("no thread for the command")});
}

void WindowBridge::reply(std::uint64_t id, const CommandReply& answer) {
  const bool ok = answer.status == ReplyStatus::ok;
  queue_script("window.__tallowmere&&window.__tallowmere.reply(" + std::to_string(id) + "," + (ok ? "true" : "false") +
               "," + script_literal(answer.value) + ")");
}

// Any thread. One drain at a time keeps the scripts in the order queued.
void WindowBridge::queue_script(std::string script) {
  std::lock_guard lock(mutex_);
  scripts_.push_back(std::move(script));
  if (drain_queued_) return;
  drain_queued_ = run_on_window_thread([this] { run_queued_scripts(); });
}

void WindowBridge::run_queued_scripts() {
  std::deque<std::string> scripts;
  {
    std::lock_guard lock(mutex_);
    scripts.swap(scripts_);
    drain_queued_ = false;
  }
  // Replies and events are the page's alone.
  if (!at_page()) return;
  for (const auto& script : scripts)
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorld,
                                        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tallowmere::desktop
