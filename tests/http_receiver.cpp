/*
 * A one-thread HTTP/1.1 server on a loopback port that the system picks, taking one connection at
 * a time: serve() accepts, reads one request, records it with lower-cased header names, then
 * answers with the status, location and delay the test last set. One mutex guards the recorded
 * requests and these settings, since the test thread changes them while serve() runs, and arrived_
 * wakes wait_for(). The destructor ends the loop by setting a flag and connecting once.
 */
#include "http_receiver.h"

#include <utility>  // before Boost: Asio 1.74 misses it under C++23

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>

namespace tallowmere::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

struct HttpReceiver::Impl {
  asio::io_context io;
  // Port 0 has the system pick a free port, which the constructor reads back.
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
};

HttpReceiver::HttpReceiver() : impl_(std::make_unique<Impl>()) {
  // Read before the thread starts, so url() is usable as soon as construction ends.
  port_ = impl_->acceptor.local_endpoint().port();
  thread_ = std::thread([this] { serve(); });
}

HttpReceiver::~HttpReceiver() {
  // The acceptor belongs to the serving thread; it is woken by one last connection
  // and sees the flag, rather than having its socket closed under it.
  stopping_ = true;
  {
    boost::system::error_code ignored;
    tcp::socket poke(impl_->io);
    // This connection wakes the blocked accept; serve() then sees stopping_ and returns without
    // reading.
    poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ignored);
  }
  thread_.join();
}

std::string HttpReceiver::url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + target;
}

void HttpReceiver::respond(int status, std::string location) {
  std::lock_guard lock(mutex_);
  status_ = status;
  location_ = std::move(location);
}

void HttpReceiver::delay(std::chrono::milliseconds wait) {
  std::lock_guard lock(mutex_);
  delay_ = wait;
}

std::vector<HttpReceiver::Request> HttpReceiver::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool HttpReceiver::wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void HttpReceiver::serve() {
  for (;;) {
    tcp::socket socket(impl_->io);
    boost::system::error_code ec;
    impl_->acceptor.accept(socket, ec);
    // Returning ends the serving thread, which the destructor joins.
    if (ec || stopping_) return;
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> req;
    http::read(socket, buffer, req, ec);
    // A request that fails to parse gets no answer; its socket closes as the loop goes round.
    if (ec) continue;
    Request seen{std::string(req.method_string()), std::string(req.target()), {}, req.body()};
    for (const auto& field : req) {
      std::string name(field.name_string());
      // Lower case lets tests look up "content-type" whatever case the client sent.
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      seen.headers[name] = std::string(field.value());
    }
    int status;
    std::string location;
    std::chrono::milliseconds wait;
    {
      // The request is recorded before the answer is written, so wait_for() can return before the
      // client has its response; the settings are copied so the answer uses the values current at
      // arrival.
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(seen));
      status = status_;
      location = location_;
      wait = delay_;
    }
    arrived_.notify_all();
    // Sleeping outside the lock keeps requests() and respond() usable during the delay.
    if (wait.count() > 0) std::this_thread::sleep_for(wait);
    // 11 is Beast's encoding of HTTP version 1.1.
    http::response<http::string_body> res{static_cast<http::status>(status), 11};
    if (!location.empty()) res.set(http::field::location, location);
    res.keep_alive(false);  // one request per connection
    if (status != 204 && status != 304) res.body() = "ok";  // those two may carry no body
    // Sets the length header from the body, so the client knows where the answer ends.
    res.prepare_payload();
    http::write(socket, res, ec);
  }
}

}  // namespace tallowmere::test
