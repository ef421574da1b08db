#pragma once
// The page's transport: a small HTTP server on 127.0.0.1 that only moves
// bytes. Commands go to the dispatcher, events come from the hub, and the
// page's files come from the binary; nothing here knows what a command does.
//
// Every request must name our host (no DNS rebinding), carry the per-run token
// (cookie or header) and, for a POST, come from our own origin. One I/O thread
// moves every byte; each command runs on a thread of its own, so a slow one
// never holds up other requests or the event stream. Heads, bodies and idle
// connections have time limits, and clients without the token can neither
// hold the host's connections nor push out the page's own requests.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/assets.h"
#include "commands/router.h"

namespace tallowmere {

class EventHub;

// Runs one command: the name as the page wrote it (decoded) and the raw body
// text, which may be empty. Called from command threads, several at once.
// The application wraps Router::dispatch.
using Dispatcher = std::function<CommandReply(std::string_view name, std::string_view body)>;

struct ServerHostOptions {
  std::uint16_t port = 0;  // 0 = any free port
  std::span<const EmbeddedFile> files = embedded_files();

  // How long a request's head may take to arrive, its body (and the reply
  // going out), and the wait for the next request on a kept-alive connection.
  std::chrono::milliseconds head_timeout{10'000};
  std::chrono::milliseconds body_timeout{30'000};
  std::chrono::milliseconds idle_timeout{30'000};

  // Connections that have not shown the token in their current request. When
  // all are taken, the oldest one past its grace is dropped for a newcomer;
  // until then newcomers wait in the system's queue (never reset).
  std::size_t max_waiting_connections = 32;
  std::chrono::milliseconds waiting_grace{100};
  // Token holders' requests and event streams at once; beyond them 503.
  std::size_t max_active_connections = 64;
  std::size_t max_event_streams = 16;  // of the active ones, so pages cannot take every place

  std::size_t event_queue_limit = 10'000;  // per page; a page that falls further behind is dropped
  std::chrono::milliseconds keep_alive_interval{15'000};  // comment line on an idle event stream
};

namespace server {
class Host;
}

class ServerHost {
 public:
  // Draws a fresh 256-bit token.
  ServerHost(Dispatcher dispatcher, EventHub& events, ServerHostOptions options = {});
  ~ServerHost();  // stops

  ServerHost(const ServerHost&) = delete;
  ServerHost& operator=(const ServerHost&) = delete;

  // Binds 127.0.0.1:port and serves on its own threads.
  std::expected<void, std::string> start();

  // Closes the listener and every open connection and joins their threads.
  // A command still running is waited for. Safe to call twice.
  void stop();

  std::uint16_t port() const;  // the bound port once started
  const std::string& token() const;
  std::string url() const;  // "http://127.0.0.1:PORT/?token=TOKEN"

  static constexpr std::size_t kMaxBodyBytes = 16u << 20;

 private:
  std::unique_ptr<server::Host> host_;
};

}  // namespace tallowmere
