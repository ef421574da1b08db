#pragma once
// The running server behind ServerHost. One I/O thread owns every socket,
// timer and list here; commands run on threads of their own and post their
// replies back; events are formatted on the emitting thread and posted.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "app/server/admission.h"
#include "app/server/command_threads.h"
#include "app/server/gate.h"
#include "app/server/server_host.h"
#include "util/json.h"

namespace tallowmere {
class EventHub;
}

namespace tallowmere::server {

namespace asio = boost::asio;

// A connection or event stream, which the host closes at stop or to make room.
class Peer {
 public:
  virtual ~Peer() = default;
  // At once, giving back its place; safe to call twice.
  virtual void close() = 0;
};

class EventStream;

class Host {
 public:
  // Draws a fresh 256-bit token.
  Host(Dispatcher dispatcher, EventHub& events, ServerHostOptions options);
  ~Host();  // stops

  std::expected<void, std::string> start();
  void stop();
  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }

  // ---- for connections and event streams, on the I/O thread
  const ServerHostOptions& options() const { return options_; }
  const Gate& gate() const { return *gate_; }
  const Dispatcher& dispatcher() const { return dispatcher_; }
  asio::io_context& io() { return io_; }
  // Back in the waiting list between requests; any place held is given back.
  void wait(ConnectionId id);
  // A place for a token holder's request or event stream; false when all are taken.
  bool take(ConnectionId id, Admission::Place place);
  // A peer closed: its place and entries go, and a newcomer may come in.
  void forget(ConnectionId id);
  // The event stream a connection turned into receives every later event.
  void adopt(ConnectionId id, std::shared_ptr<EventStream> stream);
  // Runs `work` on a thread of its own; false when none could start.
  bool run_command(std::function<void()> work, FailureReport on_failure);
  // A 503 or a dropped connection; logged at most every few seconds.
  void note_busy(std::string_view what);

 private:
  void accept_next();
  void on_accept(boost::system::error_code ec, asio::ip::tcp::socket socket);
  void close_peer(ConnectionId id);
  void shut_down();
  void deliver(const std::shared_ptr<const std::string>& text);

  Dispatcher dispatcher_;
  EventHub& events_;
  ServerHostOptions options_;
  std::string token_;
  std::atomic<std::uint16_t> port_{0};

  // Declared before every socket and timer so it outlives them.
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  asio::ip::tcp::acceptor acceptor_{io_};
  asio::steady_timer accept_retry_{io_};
  std::thread io_thread_;
  CommandThreads commands_;

  std::mutex lifecycle_mutex_;
  enum class State { idle, running, stopped } state_ = State::idle;
  std::optional<std::uint64_t> subscription_;

  // I/O thread only.
  std::optional<Gate> gate_;
  Admission admission_;
  std::unordered_map<ConnectionId, std::shared_ptr<Peer>> peers_;
  std::map<ConnectionId, std::shared_ptr<EventStream>> streams_;
  ConnectionId next_id_ = 1;
  bool accepting_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point last_busy_note_{};
};

}  // namespace tallowmere::server
