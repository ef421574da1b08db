#include "app/server/event_stream.h"

#include <iterator>
#include <sstream>

#include <boost/asio/write.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/write.hpp>

#include "app/server/messages.h"

namespace tallowmere::server {
namespace {

namespace beast = boost::beast;

const auto kKeepAlive = std::make_shared<const std::string>(": keep-alive\n\n");

// No length and no chunking: the stream ends when the connection does.
std::string stream_head(unsigned version) {
  http::response<http::empty_body> head{http::status::ok, version};
  head.set(http::field::content_type, "text/event-stream");
  head.set(http::field::cache_control, "no-store");
  head.set("X-Content-Type-Options", "nosniff");
  head.keep_alive(false);
  std::ostringstream text;
  text << head.base();
  return text.str();
}

}  // namespace

std::string format_event(std::string_view name, const Json& payload) {
  std::string text = "event: ";
  for (char c : name) text += (c == '\r' || c == '\n') ? '_' : c;
  text += "\ndata: ";
  text += dump_compact(payload);
  text += "\n\n";
  return text;
}

EventStream::EventStream(Host& host, ConnectionId id, beast::tcp_stream stream)
    : host_(host), id_(id), stream_(std::move(stream)), keep_alive_(stream_.get_executor()) {}

void EventStream::start(unsigned version) {
  // The connection's time limits end here: a stream lasts as long as the page.
  stream_.expires_never();
  pending_.push_back(std::make_shared<const std::string>(stream_head(version)));
  write_pending();
  watch();
}

bool EventStream::push(const std::shared_ptr<const std::string>& text) {
  if (closed_) return true;
  if (pending_.size() >= host_.options().event_queue_limit) {
    // The page reconnects and reloads its state; better than unbounded memory.
    close();
    return false;
  }
  pending_.push_back(text);
  write_pending();
  return true;
}

void EventStream::close() {
  if (closed_) return;
  closed_ = true;
  keep_alive_.cancel();
  stream_.close();
  host_.forget(id_);
}

void EventStream::write_pending() {
  if (closed_ || !writing_.empty() || pending_.empty()) return;
  writing_.assign(std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
  pending_.clear();
  buffers_.clear();
  for (const auto& text : writing_) buffers_.push_back(boost::asio::buffer(*text));
  boost::asio::async_write(stream_, buffers_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (self->closed_) return;
    if (ec) return self->close();
    self->writing_.clear();
    self->arm_keep_alive();
    self->write_pending();
  });
}

// A page never sends anything on its event stream, so a read that ends means
// it went away: noticed at once, not at the next keep-alive.
void EventStream::watch() {
  stream_.async_read_some(boost::asio::buffer(ignored_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (self->closed_) return;
    if (ec) return self->close();
    self->watch();
  });
}

// Restarted after every write, so the comment goes out only after a quiet interval.
void EventStream::arm_keep_alive() {
  keep_alive_.expires_after(host_.options().keep_alive_interval);
  keep_alive_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || self->closed_) return;
    self->pending_.push_back(kKeepAlive);
    self->write_pending();
  });
}

}  // namespace tallowmere::server
