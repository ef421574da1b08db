#include "app/server/host.h"

#include <vector>

#include <boost/asio/post.hpp>

#include "app/server/connection.h"
#include "app/server/event_stream.h"
#include "commands/event_hub.h"
#include "log/log.h"
#include "platform/platform.h"

namespace tallowmere::server {
namespace {

using Clock = std::chrono::steady_clock;
using tcp = asio::ip::tcp;

AdmissionLimits limits_of(const ServerHostOptions& options) {
  return {options.max_waiting_connections, options.max_active_connections, options.max_event_streams,
          options.waiting_grace};
}

}  // namespace

Host::Host(Dispatcher dispatcher, EventHub& events, ServerHostOptions options)
    : dispatcher_(std::move(dispatcher)),
      events_(events),
      options_(options),
      token_(platform::random_hex(32)),
      admission_(limits_of(options)) {}

Host::~Host() { stop(); }

// ---- lifecycle -------------------------------------------------------------

std::expected<void, std::string> Host::start() {
  std::lock_guard lock(lifecycle_mutex_);
  if (state_ != State::idle) return std::unexpected("the server host was already started");

  const tcp::endpoint endpoint{asio::ip::address_v4::loopback(), options_.port};
  boost::system::error_code ec;
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  const auto bound = ec ? tcp::endpoint{} : acceptor_.local_endpoint(ec);
  if (ec) {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(options_.port) + ": " + ec.message());
  }

  work_.emplace(io_.get_executor());
  // A handler that throws ends only itself; the loop goes on serving the others.
  auto io_thread = start_thread(
      "host-io",
      [this] {
        while (!run_reporting_failure("host-io", [this] { io_.run(); }, nullptr)) {
        }
      },
      nullptr);
  if (!io_thread) {
    work_.reset();
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    return std::unexpected("cannot start the server host: " + io_thread.error());
  }

  port_ = bound.port();
  gate_.emplace(token_, bound.port());
  subscription_ = events_.subscribe([this](std::string_view name, const Json& payload) {
    // Formatted once here, on the emitting thread, which never waits for a page.
    auto text = std::make_shared<const std::string>(format_event(name, payload));
    asio::post(io_, [this, text = std::move(text)] { deliver(text); });
  });

  asio::post(io_, [this] { accept_next(); });
  io_thread_ = std::move(*io_thread);
  state_ = State::running;
  log::info(log::kHost, "listening on 127.0.0.1:{}", bound.port());
  return {};
}

void Host::stop() {
  std::lock_guard lock(lifecycle_mutex_);
  if (state_ != State::running) {
    state_ = State::stopped;
    return;
  }
  state_ = State::stopped;

  // After this returns no listener runs, so no event is posted any more.
  if (subscription_) events_.unsubscribe(*subscription_);
  asio::post(io_, [this] { shut_down(); });
  // Replies of commands that finish now find their connections closed.
  commands_.join_all();
  // With every socket closed and every timer cancelled, run() returns once
  // their handlers have seen it.
  work_.reset();
  io_thread_.join();
  log::info(log::kHost, "stopped");
}

void Host::shut_down() {
  stopping_ = true;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  accept_retry_.cancel();
  std::vector<ConnectionId> ids;
  for (const auto& [id, peer] : peers_) ids.push_back(id);
  for (const auto id : ids) close_peer(id);
}

// ---- admission -------------------------------------------------------------

// One accept at a time, and only while a newcomer can be let in: otherwise
// newcomers wait in the system's queue until a place frees up or the oldest
// waiting connection has had its grace.
void Host::accept_next() {
  if (accepting_ || stopping_) return;
  if (!admission_.has_room() && !admission_.droppable(Clock::now())) {
    accept_retry_.expires_at(admission_.next_droppable());
    accept_retry_.async_wait([this](boost::system::error_code ec) {
      if (!ec) accept_next();
    });
    return;
  }
  accepting_ = true;
  acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) { on_accept(ec, std::move(socket)); });
}

void Host::on_accept(boost::system::error_code ec, tcp::socket socket) {
  if (stopping_ || ec == asio::error::operation_aborted) {
    accepting_ = false;
    return;
  }
  if (ec) {
    // Out of descriptors and the like: retrying at once would spin.
    log::warn(log::kHost, "accept failed: {}", ec.message());
    accepting_ = false;
    accept_retry_.expires_after(std::chrono::milliseconds(50));
    accept_retry_.async_wait([this](boost::system::error_code wait_ec) {
      if (!wait_ec) accept_next();
    });
    return;
  }

  const auto now = Clock::now();
  // Only connections going back to waiting after a reply can have filled the
  // list since the accept began; then the newcomer comes in over the limit,
  // which stays bounded by both budgets together.
  if (!admission_.has_room()) {
    if (const auto oldest = admission_.droppable(now)) {
      note_busy("dropped a connection that sent no request in time");
      close_peer(*oldest);
    }
  }
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  const auto id = next_id_++;
  auto connection = std::make_shared<Connection>(*this, id, std::move(socket));
  peers_.emplace(id, connection);
  admission_.wait(id, now);
  connection->start();
  accepting_ = false;
  accept_next();
}

void Host::wait(ConnectionId id) { admission_.wait(id, Clock::now()); }

bool Host::take(ConnectionId id, Admission::Place place) {
  if (!admission_.take(id, place)) return false;
  accept_next();
  return true;
}

void Host::forget(ConnectionId id) {
  peers_.erase(id);
  streams_.erase(id);
  admission_.release(id);
  accept_next();
}

void Host::close_peer(ConnectionId id) {
  const auto it = peers_.find(id);
  if (it == peers_.end()) return;
  const auto peer = it->second;  // alive through its own close
  peer->close();
}

void Host::note_busy(std::string_view what) {
  const auto now = Clock::now();
  if (last_busy_note_ != Clock::time_point{} && now - last_busy_note_ < std::chrono::seconds(10)) return;
  last_busy_note_ = now;
  log::warn(log::kHost, "busy: {} ({} waiting, {} requests, {} event streams)", what, admission_.waiting(),
            admission_.requests(), admission_.streams());
}

// ---- commands and events ---------------------------------------------------

bool Host::run_command(std::function<void()> work, FailureReport on_failure) {
  return commands_.start(std::move(work), std::move(on_failure));
}

void Host::adopt(ConnectionId id, std::shared_ptr<EventStream> stream) {
  peers_[id] = stream;
  streams_[id] = std::move(stream);
}

void Host::deliver(const std::shared_ptr<const std::string>& text) {
  std::vector<std::shared_ptr<EventStream>> targets;
  for (const auto& [id, stream] : streams_) targets.push_back(stream);
  std::size_t dropped = 0;
  for (const auto& stream : targets)
    if (!stream->push(text)) ++dropped;
  if (dropped > 0) log::warn(log::kHost, "dropped {} event stream(s) that fell behind", dropped);
}

}  // namespace tallowmere::server
