#pragma once
// One page's event stream: the reply head, then every event the host fans
// out, and a comment line when it has been idle for a while. It ends as soon
// as the page goes away (the read side sees the close, or a write fails), or
// when the page falls too far behind.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <array>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "app/server/host.h"
#include "util/json.h"

namespace tallowmere::server {

// "event: NAME\ndata: JSON\n\n"; a line break in the name cannot start a new field.
std::string format_event(std::string_view name, const Json& payload);

class EventStream : public Peer, public std::enable_shared_from_this<EventStream> {
 public:
  EventStream(Host& host, ConnectionId id, boost::beast::tcp_stream stream);

  void start(unsigned version);
  // Queues one formatted event; false when the page had fallen too far behind and is closed.
  bool push(const std::shared_ptr<const std::string>& text);
  void close() override;

 private:
  void write_pending();
  void watch();
  void arm_keep_alive();

  Host& host_;
  ConnectionId id_;
  boost::beast::tcp_stream stream_;
  boost::asio::steady_timer keep_alive_;
  std::deque<std::shared_ptr<const std::string>> pending_;
  std::vector<std::shared_ptr<const std::string>> writing_;
  std::vector<boost::asio::const_buffer> buffers_;
  std::array<char, 512> ignored_{};
  bool closed_ = false;
};

}  // namespace tallowmere::server
