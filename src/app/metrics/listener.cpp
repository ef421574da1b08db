/*
 * Serves the metrics port on one I/O thread. Impl owns the io_context, the acceptor and a table of
 * live connections; each Connection carries one client through an optional TLS handshake, a head
 * read and a reply, then either another request or a lingering close. start binds on the caller's
 * thread, posts the first accept and runs the io_context on a new thread. From then on peers_,
 * accepting_ and stopping_ are touched only by handlers on that thread. Each connection's close
 * removes it through forget, which also resumes accepting, so the connection limit works by not
 * accepting rather than by refusing. stop posts shut_down, drops the work guard and joins.
 */
#include "app/metrics/listener.h"

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#if TALLOWMERE_METRICS_TLS
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#endif

#include "log/log.h"
#include "util/threads.h"

namespace tallowmere::metrics {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = server::http;
using tcp = asio::ip::tcp;
using ConnectionId = std::uint64_t;

// Beast's spelling of HTTP/1.1 in a message's version.
constexpr unsigned kHttp11 = 11;
// How long a finished connection's last bytes are read and dropped before it is closed regardless.
constexpr std::chrono::seconds kLingerLimit{2};

// These errors end a connection without a reply; any other read error gets a 400. A timeout counts
// as gone, so a head that never arrives is closed silently.
bool client_went_away(beast::error_code ec) {
  return ec == http::error::end_of_stream || ec == http::error::partial_message || ec == beast::error::timeout ||
         ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::operation_aborted;
}

}  // namespace

class MetricsListener::Impl {
 public:
  // A connection, which the listener closes at stop.
  class Peer {
   public:
    // Peer lets peers_ hold plain and TLS connections alike; a close implementation must remove
    // its own entry through forget.
    virtual ~Peer() = default;
    virtual void close() = 0;
  };

  explicit Impl(MetricsListenerOptions options) : options_(std::move(options)) {}

  std::expected<void, std::string> start();
  void stop();
  std::uint16_t port() const { return port_; }
  bool uses_tls() const { return tls_; }

  const MetricsListenerOptions& options() const { return options_; }
  // A connection closed: its place frees up for the next one.
  void forget(ConnectionId id) {
    // Erasing drops only the table's shared_ptr; the connection lives on while its pending
    // handlers hold shared_from_this.
    peers_.erase(id);
    accept_next();
  }

 private:
  void accept_next();
  void on_accept(beast::error_code ec, tcp::socket socket);
  void shut_down();

  MetricsListenerOptions options_;
  // Written by start under the lifecycle mutex but read by port() without it, hence atomic.
  std::atomic<std::uint16_t> port_{0};
  bool tls_ = false;
  asio::io_context io_;
  // The guard keeps io_.run from returning while no operation is pending; resetting it in stop
  // lets run return once shut_down's work finishes.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  tcp::acceptor acceptor_{io_};
  asio::steady_timer retry_{io_};
#if TALLOWMERE_METRICS_TLS
  std::optional<asio::ssl::context> tls_context_;
#endif
  std::thread thread_;
  std::mutex lifecycle_mutex_;
  // Only start moves idle to running and stop sets stopped, so a stopped listener refuses any
  // later start.
  enum class State { idle, running, stopped } state_ = State::idle;

  // I/O thread only.
  std::map<ConnectionId, std::shared_ptr<Peer>> peers_;
  ConnectionId next_id_ = 1;
  // Set while an async_accept is pending, so at most one accept is ever outstanding.
  bool accepting_ = false;
  bool stopping_ = false;
};

namespace {

template <class Stream>
inline constexpr bool kIsTls = false;
#if TALLOWMERE_METRICS_TLS
template <>
inline constexpr bool kIsTls<beast::ssl_stream<beast::tcp_stream>> = true;
#endif

// One client: request after request, each head within its time limit, each
// answered by metrics_reply. `Stream` is a TCP stream or TLS over one.
template <class Stream>
class Connection : public MetricsListener::Impl::Peer, public std::enable_shared_from_this<Connection<Stream>> {
 public:
  Connection(MetricsListener::Impl& owner, ConnectionId id, Stream stream)
      : owner_(owner), id_(id), stream_(std::move(stream)) {}

  void start() {
#if TALLOWMERE_METRICS_TLS
    // The handshake is bounded by head_timeout through the expiry on the underlying tcp_stream.
    if constexpr (kIsTls<Stream>) {
      lowest().expires_after(owner_.options().head_timeout);
      stream_.async_handshake(asio::ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
        // Handlers still run after close, usually with operation_aborted, so each checks closed_
        // before touching the stream or owner.
        if (self->closed_) return;
        if (ec) return self->close();
        self->read_head(self->owner_.options().head_timeout);
      });
      return;
    }
#endif
    read_head(owner_.options().head_timeout);
  }

  void close() override {
    if (closed_) return;
    closed_ = true;
    lowest().close();
    owner_.forget(id_);
  }

 private:
  beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

  void read_head(std::chrono::milliseconds limit) {
    // A Beast parser reads one message, so each request gets a fresh one; buffer_ is kept so bytes
    // read past the previous request are not lost.
    parser_.emplace();
    parser_->header_limit(owner_.options().max_head_bytes);
    // The first head waits head_timeout, and a kept-alive connection waits idle_timeout for the
    // next.
    lowest().expires_after(limit);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
  }

  void on_head(beast::error_code ec) {
    if (closed_) return;
    // A head over max_head_bytes gets a 431 and the connection ends without reading the rest.
    if (ec == http::error::header_limit)
      return send(plain_reply(http::status::request_header_fields_too_large, kHttp11, "request head too large"), false);
    // Malformed heads get a 400; a client that went away is closed with no reply.
    if (ec && !client_went_away(ec)) return send(plain_reply(http::status::bad_request, kHttp11, "bad request"), false);
    if (ec) return close();
    const auto& req = parser_->get();
    // A scrape carries no body; one that would is not read at all.
    if (!parser_->is_done())
      return send(plain_reply(http::status::payload_too_large, req.version(), "requests carry no body"), false);
    auto res = metrics_reply(req, owner_.options().token, owner_.options().render);
    // The connection is kept only when the client asked for it and the reply is a 200; every error
    // reply ends it.
    const bool keep_alive = req.keep_alive() && res.result() == http::status::ok;
    send(std::move(res), keep_alive);
  }

  void send(server::Response res, bool keep_alive) {
    res.keep_alive(keep_alive);
    // The reply is held in a member because async_write needs it to outlive this call.
    reply_ = std::move(res);
    lowest().expires_after(owner_.options().write_timeout);
    http::async_write(stream_, *reply_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (self->closed_) return;
      if (ec) return self->close();
      // A reply that ends the connection goes through end(), so the client can still read it
      // before the socket closes.
      if (!self->reply_->keep_alive()) return self->end();
      self->read_head(self->owner_.options().idle_timeout);
    });
  }

  // Refused and finished connections end here. Closing with unread bytes
  // would reset the connection and could destroy the reply before the client
  // read it: our side is shut for sending, and what still arrives is read and
  // dropped until the client closes or the linger limit passes.
  void end() {
    beast::error_code ignored;
    // The error is ignored: if the peer is already gone, the drain's read fails at once and
    // closes.
    lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
    lowest().expires_after(kLingerLimit);
    drain();
  }

  void drain() {
    // Reads into a fixed 4096-byte buffer and discards, until an error, end of stream or the
    // linger expiry closes the connection.
    stream_.async_read_some(asio::buffer(drained_), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (self->closed_) return;
      if (ec) return self->close();
      self->drain();
    });
  }

  // A reference is enough because shut_down closes every connection before the I/O thread stops.
  MetricsListener::Impl& owner_;
  ConnectionId id_;
  Stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<server::Response> reply_;
  std::array<char, 4096> drained_{};
  bool closed_ = false;
};

}  // namespace

std::expected<void, std::string> MetricsListener::Impl::start() {
  std::lock_guard lock(lifecycle_mutex_);
  if (state_ != State::idle) return std::unexpected("the metrics listener was already started");
  // Either file alone asks for TLS, and then having only one of them is an error rather than a
  // fallback to plain HTTP.
  const bool wants_tls = !options_.tls_cert_file.empty() || !options_.tls_key_file.empty();
  if (wants_tls) {
    if (options_.tls_cert_file.empty() || options_.tls_key_file.empty())
      return std::unexpected("TLS needs both a certificate file and a key file");
#if TALLOWMERE_METRICS_TLS
    beast::error_code ec;
    tls_context_.emplace(asio::ssl::context::tls_server);
    // Turning off SSLv2, SSLv3, TLS 1.0 and 1.1 leaves only TLS 1.2 and later to negotiate.
    tls_context_->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                              asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                              asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
    tls_context_->use_certificate_chain_file(options_.tls_cert_file, ec);
    if (ec) return std::unexpected("cannot use the certificate " + options_.tls_cert_file + ": " + ec.message());
    tls_context_->use_private_key_file(options_.tls_key_file, asio::ssl::context::pem, ec);
    if (ec) return std::unexpected("cannot use the key " + options_.tls_key_file + ": " + ec.message());
    tls_ = true;
#else
    return std::unexpected("this build has no TLS for the metrics listener");
#endif
  }

  beast::error_code ec;
  // Each step runs only if the one before succeeded, so ec carries the first failure into the
  // single error message.
  const auto address = asio::ip::make_address(options_.listen.address, ec);
  const tcp::endpoint endpoint{address, options_.listen.port};
  if (!ec) acceptor_.open(endpoint.protocol(), ec);
  // reuse_address lets a restarted process bind while old connections still sit in TIME_WAIT.
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  // local_endpoint gives the real port, so a configured port of 0 reports the one the system
  // chose.
  const auto bound = ec ? tcp::endpoint{} : acceptor_.local_endpoint(ec);
  if (ec) {
    beast::error_code ignored;
    acceptor_.close(ignored);
    return std::unexpected("cannot listen on " + options_.listen.address + ":" + std::to_string(options_.listen.port) +
                           ": " + ec.message());
  }
  port_ = bound.port();

  // The guard is taken before the thread starts so run does not return at once; the accept is
  // posted so it runs on the I/O thread.
  work_.emplace(io_.get_executor());
  asio::post(io_, [this] { accept_next(); });
  auto thread = start_thread("metrics-io", [this] { io_.run(); }, nullptr);
  // If the thread cannot start, the posted accept never runs; the acceptor is closed and state_
  // stays idle.
  if (!thread) {
    work_.reset();
    acceptor_.close(ec);
    return std::unexpected("cannot start the metrics listener: " + thread.error());
  }
  thread_ = std::move(*thread);
  state_ = State::running;
  log::info(log::kHost, "metrics on {}:{}{}", options_.listen.address, bound.port(), tls_ ? " (TLS)" : "");
  return {};
}

void MetricsListener::Impl::stop() {
  std::lock_guard lock(lifecycle_mutex_);
  // Stopping a listener that never ran only marks it stopped, so a second stop or the destructor
  // after stop does nothing more.
  if (state_ != State::running) {
    state_ = State::stopped;
    return;
  }
  state_ = State::stopped;
  // shut_down is posted because peers_ belongs to the I/O thread; releasing the guard lets run
  // return once the pending handlers finish, and join waits for that.
  asio::post(io_, [this] { shut_down(); });
  work_.reset();
  thread_.join();
}

void MetricsListener::Impl::shut_down() {
  stopping_ = true;
  beast::error_code ignored;
  acceptor_.close(ignored);
  retry_.cancel();
  // Each close calls forget, which erases its entry, so the loop ends when the table is empty; the
  // forget's accept_next returns at once because stopping_ is set.
  while (!peers_.empty()) {
    const auto peer = peers_.begin()->second;  // alive through its own close
    peer->close();
  }
}

// One accept at a time, and none while every place is taken: newcomers wait in
// the system's queue until a connection ends.
void MetricsListener::Impl::accept_next() {
  // Example: with max_connections 16 and 16 peers nothing is accepted; when one closes, forget
  // calls this again and one more is accepted.
  if (accepting_ || stopping_ || peers_.size() >= options_.max_connections) return;
  accepting_ = true;
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) { on_accept(ec, std::move(socket)); });
}

void MetricsListener::Impl::on_accept(beast::error_code ec, tcp::socket socket) {
  accepting_ = false;
  // operation_aborted comes from shut_down closing the acceptor, and then no further accept is
  // started.
  if (stopping_ || ec == asio::error::operation_aborted) return;
  if (ec) {
    // Out of descriptors and the like: retrying at once would spin.
    log::warn(log::kHost, "metrics accept failed: {}", ec.message());
    // A 50 ms pause before retrying; shut_down cancels the timer, so wait_ec is set and no accept
    // follows.
    retry_.expires_after(std::chrono::milliseconds(50));
    retry_.async_wait([this](beast::error_code wait_ec) {
      if (!wait_ec) accept_next();
    });
    return;
  }
  const auto id = next_id_++;
  beast::tcp_stream plain(std::move(socket));
#if TALLOWMERE_METRICS_TLS
  if (tls_) {
    // The TLS stream wraps the plain tcp_stream and uses the context set up in start.
    auto connection = std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(
        *this, id, beast::ssl_stream<beast::tcp_stream>(std::move(plain), *tls_context_));
    peers_.emplace(id, connection);
    connection->start();
    return accept_next();
  }
#endif
  auto connection = std::make_shared<Connection<beast::tcp_stream>>(*this, id, std::move(plain));
  peers_.emplace(id, connection);
  connection->start();
  accept_next();
}

// rfind takes the last colon, so a bracketed IPv6 address keeps its colons. Example: "[::1]:9100"
// gives host "::1" and port 9100; "::1:9100" is refused for lacking brackets; "localhost:9100"
// becomes 127.0.0.1.
std::expected<ListenAddress, std::string> parse_listen_address(const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size())
    return std::unexpected("the metrics address needs ADDR:PORT, not \"" + text + "\"");
  std::string host = text.substr(0, colon);
  const std::string port_text = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  else if (host.find(':') != std::string::npos)
    return std::unexpected("an IPv6 metrics address goes in brackets: [ADDR]:PORT");
  if (host == "localhost") host = "127.0.0.1";
  unsigned port = 0;
  for (const char c : port_text) {
    // Checking before each multiply bounds growth: "99999999" reaches 99999 and is refused at the
    // next digit, while "70000" parses in full and fails the check below. Only digits are
    // accepted, so signs and spaces are refused.
    if (c < '0' || c > '9' || port > 65535) return std::unexpected("the metrics port must be a number, not \"" + port_text + "\"");
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port > 65535) return std::unexpected("the metrics port must be at most 65535");
  beast::error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  if (ec) return std::unexpected("the metrics address \"" + host + "\" is not an IP address");
  // to_string writes the address in the system's form, and the loopback flag goes with it for the
  // caller's token rules.
  return ListenAddress{address.to_string(), static_cast<std::uint16_t>(port), address.is_loopback()};
}

MetricsListener::MetricsListener(MetricsListenerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
// The destructor stops first, so the I/O thread is joined before Impl and its io_context are
// destroyed.
MetricsListener::~MetricsListener() { stop(); }
std::expected<void, std::string> MetricsListener::start() { return impl_->start(); }
void MetricsListener::stop() { impl_->stop(); }
std::uint16_t MetricsListener::port() const { return impl_->port(); }
bool MetricsListener::uses_tls() const { return impl_->uses_tls(); }

}  // namespace tallowmere::metrics
