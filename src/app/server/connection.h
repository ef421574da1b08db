#pragma once
// One client connection: request after request, each head, body and reply
// within its time limit. A refused request is answered without a place; a
// token holder's request takes one (or gets a 503) until its reply is out,
// and the event stream takes the connection over for good.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <array>
#include <chrono>
#include <memory>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include "app/server/admission.h"
#include "app/server/host.h"
#include "app/server/messages.h"

namespace tallowmere::server {

class Connection : public Peer, public std::enable_shared_from_this<Connection> {
 public:
  Connection(Host& host, ConnectionId id, asio::ip::tcp::socket socket);

  void start();
  void close() override;

 private:
  void read_head(std::chrono::milliseconds limit);
  void on_head(boost::beast::error_code ec);
  void read_body();
  void on_body(boost::beast::error_code ec);
  void serve();
  void run_command();
  void become_event_stream();
  // Sends the reply; then the next request when `keep_alive`, else the end.
  void send(Response res, bool keep_alive);
  void on_sent(boost::beast::error_code ec);
  void end_gracefully();
  void drain();

  Host& host_;
  ConnectionId id_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<Response> refusal_;  // sent once the refused request's body is read
  http::response<http::empty_body> go_on_;  // "100 Continue"
  std::optional<Response> reply_;           // alive while it is written
  std::array<char, 4096> drained_{};
  bool closed_ = false;  // or handed over to an event stream
};

}  // namespace tallowmere::server
