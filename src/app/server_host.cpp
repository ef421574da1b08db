#include "app/server_host.h"

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>

#include "commands/event_hub.h"
#include "log/log.h"
#include "platform/platform.h"
#include "util/json.h"

namespace tallowmere {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

constexpr std::string_view kJsonType = "application/json; charset=utf-8";
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src 'self' ipc: http://ipc.localhost";
constexpr std::string_view kInvokePrefix = "/ipc/invoke/";
constexpr std::string_view kEventsPath = "/ipc/events";

// Beast 1.74 speaks boost::string_view.
std::string_view sv(beast::string_view s) { return {s.data(), s.size()}; }
beast::string_view bv(std::string_view s) { return {s.data(), s.size()}; }

// Runs over the whole expected token whatever the input, so the time taken
// says nothing about how many leading characters were right.
bool same_token(std::string_view expected, std::string_view given) {
  unsigned diff = expected.size() == given.size() ? 0u : 1u;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const char g = i < given.size() ? given[i] : '\0';
    diff |= static_cast<unsigned char>(expected[i] ^ g);
  }
  return diff == 0;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hex_digit(s[i + 1]);
    const int lo = hex_digit(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::optional<std::string> query_param(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    const auto eq = pair.find('=');
    if (pair.substr(0, eq) != key) continue;
    return percent_decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
  }
  return std::nullopt;
}

// "a=1; b=2": true when a cookie called `name` holds `token`.
bool cookie_holds(std::string_view header, std::string_view name, std::string_view token) {
  bool found = false;
  while (!header.empty()) {
    const auto semi = header.find(';');
    const auto pair = trim(header.substr(0, semi));
    header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos || trim(pair.substr(0, eq)) != name) continue;
    auto value = trim(pair.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    found = same_token(token, value) || found;
  }
  return found;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".json", "application/json; charset=utf-8"},
      {".woff2", "font/woff2"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const auto ext = path.substr(dot);
    for (const auto& [suffix, type] : kTypes)
      if (beast::iequals(bv(ext), bv(suffix))) return type;
  }
  return "application/octet-stream";
}

// Every reply carries these; the page's own documents need them most, and
// they cost nothing on the others.
Response base_response(http::status status, unsigned version) {
  Response res{status, version};
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set(http::field::x_frame_options, "DENY");
  res.set("Content-Security-Policy", bv(kContentSecurityPolicy));
  return res;
}

Response json_response(http::status status, unsigned version, std::string body) {
  auto res = base_response(status, version);
  res.set(http::field::content_type, bv(kJsonType));
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

Response error_response(http::status status, unsigned version, std::string_view text) {
  return json_response(status, version, dump_compact(Json(std::string(text))));
}

Response method_not_allowed(unsigned version, std::string_view allow) {
  auto res = error_response(http::status::method_not_allowed, version, "method not allowed");
  res.set(http::field::allow, bv(allow));
  return res;
}

// Framing must not be broken by a name; names are ours, but a stray line
// break would turn the rest into a different event.
std::string format_event(std::string_view name, const Json& payload) {
  std::string text = "event: ";
  for (char c : name) text += (c == '\r' || c == '\n') ? '_' : c;
  text += "\ndata: ";
  text += dump_compact(payload);
  text += "\n\n";
  return text;
}

struct EventStream {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::shared_ptr<const std::string>> pending;
  bool closed = false;  // by stop() or because the page fell too far behind
};

struct Connection {
  explicit Connection(tcp::socket s) : socket(std::move(s)) {}
  tcp::socket socket;
  std::thread thread;
};

}  // namespace

struct ServerHost::Impl {
  Impl(Dispatcher d, EventHub& e, ServerHostOptions o)
      : dispatcher(std::move(d)), events(e), options(o), token(platform::random_hex(32)), port(o.port) {}

  Dispatcher dispatcher;
  EventHub& events;
  ServerHostOptions options;
  std::string token;

  // Declared before every socket so it outlives them.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread accept_thread;

  std::mutex lifecycle_mutex;
  enum class State { idle, running, stopped } state = State::idle;
  std::atomic<std::uint16_t> port{0};
  std::string host_by_ip;    // "127.0.0.1:PORT"
  std::string host_by_name;  // "localhost:PORT"
  std::string cookie_name;   // "tm_token_PORT"
  std::optional<std::uint64_t> subscription;

  std::mutex streams_mutex;
  std::vector<std::shared_ptr<EventStream>> streams;
  bool streams_closed = false;

  std::mutex connections_mutex;
  std::condition_variable connections_changed;
  std::map<std::uint64_t, std::shared_ptr<Connection>> connections;
  std::vector<std::thread> finished;  // threads done serving, joined later
  std::uint64_t next_connection = 1;

  std::expected<void, std::string> start();
  void stop();

  void accept_next();
  void admit(tcp::socket socket);
  void retire(std::uint64_t id);
  void serve(tcp::socket& socket);
  std::optional<Response> gate(const Request& req) const;
  bool holds_token(const Request& req) const;
  Response respond(const Request& req, std::string_view path);
  Response invoke(const Request& req, std::string_view encoded_name);
  Response static_file(const Request& req, std::string_view path) const;
  void stream_events(tcp::socket& socket, unsigned version);
  void pump(tcp::socket& socket, EventStream& stream);
  void fan_out(std::string_view name, const Json& payload);
};

// ---- lifecycle -------------------------------------------------------------

std::expected<void, std::string> ServerHost::Impl::start() {
  std::lock_guard lock(lifecycle_mutex);
  if (state != State::idle) return std::unexpected("the server host was already started");

  const tcp::endpoint endpoint{asio::ip::address_v4::loopback(), options.port};
  beast::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  const auto bound = ec ? tcp::endpoint{} : acceptor.local_endpoint(ec);
  if (ec) {
    beast::error_code ignored;
    acceptor.close(ignored);
    return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " + ec.message());
  }

  port = bound.port();
  const auto number = std::to_string(bound.port());
  host_by_ip = "127.0.0.1:" + number;
  host_by_name = "localhost:" + number;
  cookie_name = "tm_token_" + number;
  subscription = events.subscribe([this](std::string_view name, const Json& payload) { fan_out(name, payload); });

  accept_next();
  accept_thread = std::thread([this] {
    platform::set_thread_name("host-accept");
    io.run();
  });
  state = State::running;
  log::info(log::kHost, "listening on 127.0.0.1:{}", bound.port());
  return {};
}

void ServerHost::Impl::stop() {
  std::lock_guard lock(lifecycle_mutex);
  if (state != State::running) {
    state = State::stopped;
    return;
  }
  state = State::stopped;

  io.stop();
  if (accept_thread.joinable()) accept_thread.join();
  beast::error_code ignored;
  acceptor.close(ignored);
  // After this returns no listener runs, so fan_out is done with the streams.
  if (subscription) events.unsubscribe(*subscription);

  {
    std::lock_guard streams_lock(streams_mutex);
    streams_closed = true;
    for (const auto& stream : streams) {
      std::lock_guard stream_lock(stream->mutex);
      stream->closed = true;
      stream->wake.notify_all();
    }
  }

  std::vector<std::thread> done;
  {
    std::unique_lock connections_lock(connections_mutex);
    // Wakes every blocked read and write; the threads then retire themselves.
    for (const auto& [id, connection] : connections) connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
    connections_changed.wait(connections_lock, [this] { return connections.empty(); });
    done = std::move(finished);
    finished.clear();
  }
  for (auto& thread : done) thread.join();
  log::info(log::kHost, "stopped");
}

// ---- connections -----------------------------------------------------------

void ServerHost::Impl::accept_next() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors and the like: retrying at once would spin.
      log::warn(log::kHost, "accept failed: {}", ec.message());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else {
      admit(std::move(socket));
    }
    accept_next();
  });
}

void ServerHost::Impl::admit(tcp::socket socket) {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(connections_mutex);
    done = std::move(finished);
    finished.clear();
    beast::error_code ignored;
    if (connections.size() >= options.max_connections) {
      log::warn(log::kHost, "refusing a connection: {} already open", connections.size());
      socket.close(ignored);
    } else {
      socket.set_option(tcp::no_delay(true), ignored);
      const auto id = next_connection++;
      auto connection = std::make_shared<Connection>(std::move(socket));
      try {
        // The thread retires itself under this same lock, so it cannot
        // finish before its entry exists.
        connection->thread = std::thread([this, connection, id] {
          platform::set_thread_name("host-conn");
          serve(connection->socket);
          retire(id);
        });
        connections.emplace(id, std::move(connection));
      } catch (const std::system_error& e) {
        log::warn(log::kHost, "cannot start a connection thread: {}", e.what());
        connection->socket.close(ignored);
      }
    }
  }
  for (auto& thread : done) thread.join();
}

void ServerHost::Impl::retire(std::uint64_t id) {
  std::lock_guard lock(connections_mutex);
  const auto it = connections.find(id);
  if (it == connections.end()) return;
  // Closed under the lock so stop() never shuts down a reused descriptor.
  beast::error_code ignored;
  it->second->socket.shutdown(tcp::socket::shutdown_both, ignored);
  it->second->socket.close(ignored);
  finished.push_back(std::move(it->second->thread));
  connections.erase(it);
  connections_changed.notify_all();
}

void ServerHost::Impl::serve(tcp::socket& socket) {
  beast::flat_buffer buffer;
  beast::error_code ec;
  const auto send = [&](Response& res) {
    http::write(socket, res, ec);
    return !ec && res.keep_alive();
  };

  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(ServerHost::kMaxBodyBytes);
    http::read_header(socket, buffer, parser, ec);
    if (ec == http::error::body_limit) {
      auto res = error_response(http::status::payload_too_large, parser.get().version(), "payload too large");
      res.keep_alive(false);
      send(res);
      return;
    }
    if (ec) {
      // A malformed request gets an answer; a page that went away (or stop()) does not.
      if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message) {
        auto res = error_response(http::status::bad_request, 11, "bad request");
        res.keep_alive(false);
        send(res);
      }
      return;
    }

    const Request& req = parser.get();
    const bool body_pending = !parser.is_done();
    const bool expects_continue = beast::iequals(req[http::field::expect], "100-continue");
    if (auto refusal = gate(req)) {
      // The body is read and dropped so the connection stays in step (closing
      // with unread bytes would reset it before the client sees the reply); a
      // client waiting for "100 Continue" has sent nothing, so it is closed.
      if (body_pending && !expects_continue) {
        http::read(socket, buffer, parser, ec);
        if (ec) return;
      }
      refusal->keep_alive(req.keep_alive() && (!body_pending || !expects_continue));
      if (!send(*refusal)) return;
      continue;
    }
    if (body_pending) {
      if (expects_continue) {
        http::response<http::empty_body> go_on{http::status::continue_, req.version()};
        http::write(socket, go_on, ec);
        if (ec) return;
      }
      http::read(socket, buffer, parser, ec);
      if (ec == http::error::body_limit) {
        auto res = error_response(http::status::payload_too_large, req.version(), "payload too large");
        res.keep_alive(false);
        send(res);
        return;
      }
      if (ec) return;
    }

    const auto target = sv(req.target());
    const auto path = target.substr(0, target.find('?'));
    if (path == kEventsPath && req.method() == http::verb::get) {
      stream_events(socket, req.version());
      return;
    }
    auto res = respond(req, path);
    res.keep_alive(req.keep_alive());
    if (!send(res)) return;
  }
}

// ---- access ----------------------------------------------------------------

// Host, origin and token, for every request. Returns the reply that ends the
// request here (a refusal, or the redirect that hands out the cookie).
std::optional<Response> ServerHost::Impl::gate(const Request& req) const {
  const auto version = req.version();
  const auto forbidden = [version] { return error_response(http::status::forbidden, version, "forbidden"); };

  // A page on another site that resolves its own name to 127.0.0.1 still
  // sends its own name here.
  if (req.count(http::field::host) != 1) return forbidden();
  const auto host = sv(req[http::field::host]);
  if (host != host_by_ip && host != host_by_name) return forbidden();

  if (req.method() == http::verb::post) {
    const std::string own_origin = "http://" + std::string(host);
    const auto [begin, end] = req.equal_range(http::field::origin);
    for (auto it = begin; it != end; ++it)
      if (sv(it->value()) != own_origin) return forbidden();
  }

  const auto target = sv(req.target());
  const auto question = target.find('?');
  if (req.method() == http::verb::get && target.substr(0, question) == "/" && question != std::string_view::npos) {
    if (const auto given = query_param(target.substr(question + 1), "token")) {
      if (!same_token(token, *given)) return forbidden();
      // The token leaves the address bar; from here on the cookie carries it.
      auto res = base_response(http::status::found, version);
      res.set(http::field::location, "/");
      res.set(http::field::set_cookie, cookie_name + "=" + token + "; HttpOnly; SameSite=Strict; Path=/");
      res.prepare_payload();
      return res;
    }
  }

  if (!holds_token(req)) return forbidden();
  return std::nullopt;
}

bool ServerHost::Impl::holds_token(const Request& req) const {
  bool held = false;
  const auto [header_begin, header_end] = req.equal_range("X-Tallowmere-Token");
  for (auto it = header_begin; it != header_end; ++it) held = same_token(token, trim(sv(it->value()))) || held;
  const auto [cookie_begin, cookie_end] = req.equal_range(http::field::cookie);
  for (auto it = cookie_begin; it != cookie_end; ++it) held = cookie_holds(sv(it->value()), cookie_name, token) || held;
  return held;
}

// ---- replies ---------------------------------------------------------------

Response ServerHost::Impl::respond(const Request& req, std::string_view path) {
  const auto version = req.version();
  if (path.starts_with(kInvokePrefix)) {
    if (req.method() != http::verb::post) return method_not_allowed(version, "POST");
    return invoke(req, path.substr(kInvokePrefix.size()));
  }
  if (path == kEventsPath) return method_not_allowed(version, "GET");
  if (path == "/ipc" || path.starts_with("/ipc/")) return error_response(http::status::not_found, version, "not found");
  return static_file(req, path);
}

Response ServerHost::Impl::invoke(const Request& req, std::string_view encoded_name) {
  const auto version = req.version();
  const auto name = percent_decode(encoded_name);
  if (!name) return error_response(http::status::bad_request, version, "bad command name");

  CommandReply reply;
  try {
    // An empty body goes through as it is; the router reads it as {}.
    reply = dispatcher(*name, req.body());
  } catch (const std::exception& e) {
    log::warn(log::kHost, "command {} threw: {}", *name, e.what());
    return error_response(http::status::internal_server_error, version, "internal error");
  }

  http::status status = http::status::ok;
  switch (reply.status) {
    case ReplyStatus::ok: status = http::status::ok; break;
    case ReplyStatus::failed:
    case ReplyStatus::invalid_args: status = http::status::bad_request; break;
    case ReplyStatus::unknown_command: status = http::status::not_found; break;
  }
  return json_response(status, version, dump_compact(reply.value));
}

Response ServerHost::Impl::static_file(const Request& req, std::string_view path) const {
  const auto version = req.version();
  const bool head = req.method() == http::verb::head;
  if (req.method() != http::verb::get && !head) return method_not_allowed(version, "GET, HEAD");

  auto decoded = percent_decode(path);
  if (!decoded) return error_response(http::status::not_found, version, "not found");
  if (*decoded == "/") *decoded = "/index.html";
  const auto file = std::ranges::find(options.files, std::string_view(*decoded), &EmbeddedFile::path);
  if (file == options.files.end()) return error_response(http::status::not_found, version, "not found");

  auto res = base_response(http::status::ok, version);
  res.set(http::field::content_type, bv(content_type_for(file->path)));
  if (head) {
    res.content_length(file->bytes.size());
  } else {
    res.body().assign(file->bytes);
    res.prepare_payload();
  }
  return res;
}

// ---- events ----------------------------------------------------------------

void ServerHost::Impl::stream_events(tcp::socket& socket, unsigned version) {
  auto stream = std::make_shared<EventStream>();
  {
    std::lock_guard lock(streams_mutex);
    if (streams_closed) return;
    // Registered before the header goes out: once the page sees the header,
    // it gets every later event.
    streams.push_back(stream);
  }

  // No length and no chunking: the stream ends when the connection does.
  http::response<http::empty_body> res{http::status::ok, version};
  res.set(http::field::content_type, "text/event-stream");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.keep_alive(false);
  http::serializer<false, http::empty_body> serializer{res};
  beast::error_code ec;
  http::write_header(socket, serializer, ec);
  if (!ec) pump(socket, *stream);

  std::lock_guard lock(streams_mutex);
  std::erase(streams, stream);
}

void ServerHost::Impl::pump(tcp::socket& socket, EventStream& stream) {
  static const std::string keep_alive = ": keep-alive\n\n";
  beast::error_code ec;
  std::unique_lock lock(stream.mutex);
  while (!stream.closed) {
    if (stream.pending.empty()) {
      const bool woken = stream.wake.wait_for(lock, options.keep_alive_interval,
                                              [&] { return stream.closed || !stream.pending.empty(); });
      if (woken) continue;
      lock.unlock();
      asio::write(socket, asio::buffer(keep_alive), ec);
      if (ec) return;
      lock.lock();
      continue;
    }
    auto batch = std::move(stream.pending);
    stream.pending.clear();
    lock.unlock();
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(batch.size());
    for (const auto& text : batch) buffers.push_back(asio::buffer(*text));
    asio::write(socket, buffers, ec);
    if (ec) return;
    lock.lock();
  }
}

// Runs on the emitting thread: formats once, queues for every page, never waits on one.
void ServerHost::Impl::fan_out(std::string_view name, const Json& payload) {
  std::size_t dropped = 0;
  {
    std::lock_guard lock(streams_mutex);
    if (streams.empty()) return;
    const auto text = std::make_shared<const std::string>(format_event(name, payload));
    for (const auto& stream : streams) {
      std::lock_guard stream_lock(stream->mutex);
      if (stream->closed) continue;
      if (stream->pending.size() >= options.event_queue_limit) {
        // The page reconnects and reloads its state; better than unbounded memory.
        stream->closed = true;
        stream->pending.clear();
        ++dropped;
      } else {
        stream->pending.push_back(text);
      }
      stream->wake.notify_one();
    }
  }
  if (dropped > 0) log::warn(log::kHost, "dropped {} event stream(s) that fell behind", dropped);
}

// ---- ServerHost ------------------------------------------------------------

ServerHost::ServerHost(Dispatcher dispatcher, EventHub& events, ServerHostOptions options)
    : impl_(std::make_unique<Impl>(std::move(dispatcher), events, options)) {}

ServerHost::~ServerHost() { stop(); }

std::expected<void, std::string> ServerHost::start() { return impl_->start(); }
void ServerHost::stop() { impl_->stop(); }
std::uint16_t ServerHost::port() const { return impl_->port; }
const std::string& ServerHost::token() const { return impl_->token; }
std::string ServerHost::url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/?token=" + impl_->token; }

}  // namespace tallowmere
