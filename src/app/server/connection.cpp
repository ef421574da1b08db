#include "app/server/connection.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "app/server/event_stream.h"
#include "app/server/invoke.h"
#include "app/server/routes.h"

namespace tallowmere::server {
namespace {

namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// How long the rest of a client's bytes are read and dropped after the final
// reply before the connection is closed regardless.
constexpr std::chrono::seconds kLingerLimit{2};
// Beast's spelling of HTTP/1.1 in a message's version.
constexpr unsigned kHttp11 = 11;
// A refused request's body up to this size is read and dropped so the
// connection can stay open; a larger or chunked one ends the connection.
constexpr std::uint64_t kDroppedBodyLimit = 64u << 10;

// The request itself was malformed (not a client that went away or took too long).
bool malformed(beast::error_code ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

bool small_body(const http::request_parser<http::string_body>& parser) {
  const auto length = parser.content_length();
  return length && *length <= kDroppedBodyLimit;
}

}  // namespace

Connection::Connection(Host& host, ConnectionId id, tcp::socket socket)
    : host_(host), id_(id), stream_(std::move(socket)) {}

void Connection::start() { read_head(host_.options().head_timeout); }

void Connection::close() {
  if (closed_) return;
  closed_ = true;
  stream_.close();
  host_.forget(id_);
}

void Connection::read_head(std::chrono::milliseconds limit) {
  parser_.emplace();
  parser_->body_limit(ServerHost::kMaxBodyBytes);
  refusal_.reset();
  stream_.expires_after(limit);
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
}

void Connection::on_head(beast::error_code ec) {
  if (closed_) return;
  if (ec == http::error::body_limit)
    return send(error_response(http::status::payload_too_large, parser_->get().version(), "payload too large"), false);
  // A head that could not be read has no version of its own; the answer speaks HTTP/1.1.
  if (ec && malformed(ec)) return send(error_response(http::status::bad_request, kHttp11, "bad request"), false);
  if (ec) return close();

  const Request& req = parser_->get();
  const bool body_pending = !parser_->is_done();
  const bool expects_continue = beast::iequals(req[http::field::expect], "100-continue");

  if (auto refusal = host_.gate().check(req)) {
    // No place is taken for it. A small body is read and dropped so the
    // connection stays in step; a client waiting for "100 Continue" has sent
    // nothing, and a large or chunked body is not worth reading: the reply
    // ends those connections instead.
    if (body_pending && !expects_continue && small_body(*parser_)) {
      refusal_ = std::move(*refusal);
      return read_body();
    }
    return send(std::move(*refusal), req.keep_alive() && !body_pending);
  }

  const auto place = route_of(req) == Route::event_stream ? Admission::Place::event_stream : Admission::Place::request;
  if (!host_.take(id_, place)) {
    host_.note_busy("answered 503 to a token holder");
    auto busy = error_response(http::status::service_unavailable, req.version(), "busy");
    busy.set(http::field::retry_after, "1");
    return send(std::move(busy), false);
  }
  if (!body_pending) return serve();
  if (!expects_continue) return read_body();
  go_on_ = {http::status::continue_, req.version()};
  stream_.expires_after(host_.options().body_timeout);
  http::async_write(stream_, go_on_, [self = shared_from_this()](beast::error_code write_ec, std::size_t) {
    if (self->closed_) return;
    if (write_ec) return self->close();
    self->read_body();
  });
}

void Connection::read_body() {
  stream_.expires_after(host_.options().body_timeout);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_body(ec); });
}

void Connection::on_body(beast::error_code ec) {
  if (closed_) return;
  const auto version = parser_->get().version();
  if (ec == http::error::body_limit)
    return send(error_response(http::status::payload_too_large, version, "payload too large"), false);
  if (ec && malformed(ec)) return send(error_response(http::status::bad_request, version, "bad request"), false);
  if (ec) return close();
  if (refusal_) return send(std::move(*refusal_), parser_->get().keep_alive());
  serve();
}

void Connection::serve() {
  const Request& req = parser_->get();
  switch (route_of(req)) {
    case Route::command: return run_command();
    case Route::event_stream: return become_event_stream();
    case Route::immediate: return send(immediate_reply(req, host_.options().files), req.keep_alive());
  }
}

void Connection::run_command() {
  auto req = std::make_shared<const Request>(parser_->release());
  auto self = shared_from_this();
  // The connection is only touched, and let go, on the I/O thread.
  auto reply_with = [self, req](Response reply) {
    asio::post(self->host_.io(), [self, reply = std::move(reply), keep_alive = req->keep_alive()]() mutable {
      self->send(std::move(reply), keep_alive);
    });
  };
  const bool started = host_.run_command(
      [self, req, reply_with] { reply_with(invoke(self->host_.dispatcher(), encoded_command_name(*req), *req)); },
      [req, reply_with](std::string) {
        reply_with(error_response(http::status::internal_server_error, req->version(), "internal error"));
      });
  if (!started) send(error_response(http::status::service_unavailable, req->version(), "busy"), false);
}

void Connection::become_event_stream() {
  closed_ = true;  // the stream owns the socket and the place from here on
  auto events = std::make_shared<EventStream>(host_, id_, std::move(stream_));
  host_.adopt(id_, events);
  events->start(parser_->get().version());
}

void Connection::send(Response res, bool keep_alive) {
  if (closed_) return;
  res.keep_alive(keep_alive);
  reply_ = std::move(res);
  stream_.expires_after(host_.options().body_timeout);
  http::async_write(stream_, *reply_,
                    [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_sent(ec); });
}

void Connection::on_sent(beast::error_code ec) {
  if (closed_) return;
  if (ec) return close();
  // Between requests a connection holds no place: it waits like a newcomer.
  host_.wait(id_);
  if (reply_->keep_alive()) return read_head(host_.options().idle_timeout);
  end_gracefully();
}

// Closing with unread bytes would reset the connection and could cut off the
// reply before the client read it: our side is shut for sending, and what the
// client still sends is read and dropped until it closes or the limit passes.
void Connection::end_gracefully() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream_.expires_after(kLingerLimit);
  drain();
}

void Connection::drain() {
  stream_.async_read_some(asio::buffer(drained_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (self->closed_) return;
    if (ec) return self->close();
    self->drain();
  });
}

}  // namespace tallowmere::server
