// The tests' HTTP/1.1 client and event stream for 127.0.0.1, on Asio so that
// both test programs have them.
#include <utility>  // before Boost: Asio 1.74 misses it under C++23

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <cctype>
#include <sstream>
#include <stdexcept>

#include "test_support.h"

namespace tallowmere::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

tcp::endpoint loopback(std::uint16_t port) { return {asio::ip::address_v4::loopback(), port}; }

}  // namespace

// Each call opens one connection, sends one request, reads until the server closes, and parses the
// bytes it received. Because the request always carries "Connection: close", that read has a clear
// end.
HttpResponse http_request(std::uint16_t port, const std::string& method, const std::string& target,
                          const std::map<std::string, std::string>& headers, const std::string& body) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect(loopback(port), ec);
  if (ec) throw std::runtime_error("connect failed: " + ec.message());
  std::string request = method + " " + target + " HTTP/1.1\r\n";
  // The lookup is case-sensitive: a caller's "host" header does not stop this one from being added
  // as well.
  if (!headers.contains("Host")) request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  // The length is always sent, so an empty body gives "Content-Length: 0".
  request += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  // A server that answers early and closes cuts the write short: its answer is still read.
  asio::write(socket, asio::buffer(request), ec);
  std::string raw;
  // The read stops on any error, end of stream included. Its error code is set aside, so whatever
  // arrived before the close is still parsed.
  asio::read(socket, asio::dynamic_buffer(raw), ec);  // until the server closes

  HttpResponse response;
  const auto head_end = raw.find("\r\n\r\n");
  // With no blank line after the head, nothing is parsed and the response is returned as
  // constructed.
  if (head_end == std::string::npos) return response;
  std::istringstream head(raw.substr(0, head_end));
  std::string line;
  std::getline(head, line);
  // The status is the three characters after the first space. For example, "HTTP/1.1 404 Not
  // Found" gives "404", which is 404. std::stoi throws when they are not digits.
  response.status = std::stoi(line.substr(line.find(' ') + 1, 3));
  while (std::getline(head, line)) {
    // std::getline splits only on '\n', so each CRLF line keeps its '\r' until it is dropped here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    // Names are lower-cased, so lookups do not depend on the server's casing. A repeated header
    // keeps only its last value.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The value starts at the first non-space after the colon. For example, "Content-Type:
    // text/plain" gives "text/plain".
    response.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
  }
  // The body is everything after the four-byte blank line, taken as is: neither its length nor
  // chunking is checked.
  response.body = raw.substr(head_end + 4);
  return response;
}

// io is declared before socket, so the socket is built on it and destroyed before it.
struct EventStream::Connection {
  asio::io_context io;
  tcp::socket socket{io};

  enum class Read { data, timed_out, closed };
  // Appends what arrives within `timeout` to `buffer`.
  Read read_some(std::string& buffer, std::chrono::milliseconds timeout) {
    char chunk[4096];
    std::size_t got = 0;
    // would_block is a marker that the handler overwrites. If it is still there after run_for,
    // nothing completed within the timeout.
    boost::system::error_code result = asio::error::would_block;
    socket.async_read_some(asio::buffer(chunk), [&](const boost::system::error_code& ec, std::size_t n) {
      result = ec;
      got = n;
    });
    // A previous run left the context stopped; without restart, run_for would return at once
    // without running the handler.
    io.restart();
    io.run_for(timeout);
    if (result == asio::error::would_block) {
      socket.cancel();  // the handler still runs, with operation_aborted, before `chunk` goes
      io.restart();
      io.run();
      return Read::timed_out;
    }
    // End of stream, any other error, or a zero-byte read all count as closed.
    if (result || got == 0) return Read::closed;
    buffer.append(chunk, got);
    return Read::data;
  }
};

// The constructor connects, sends the GET with the token, and reads in steps of up to 10 seconds
// until the response head's blank line is in buffer_. Event bytes that arrive with the head stay
// in buffer_ for next(), which strips the head. It throws on failure.
EventStream::EventStream(std::uint16_t port, const std::string& token) : connection_(std::make_unique<Connection>()) {
  boost::system::error_code ec;
  connection_->socket.connect(loopback(port), ec);
  if (ec) throw std::runtime_error("cannot connect the event stream");
  const std::string request = "GET /ipc/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nX-Tallowmere-Token: " + token + "\r\nAccept: text/event-stream\r\n\r\n";
  asio::write(connection_->socket, asio::buffer(request), ec);
  // The host subscribes before it answers: once the head is here, no event is missed.
  while (buffer_.find("\r\n\r\n") == std::string::npos) {
    switch (connection_->read_some(buffer_, std::chrono::seconds(10))) {
      case Connection::Read::data:
        break;
      case Connection::Read::timed_out:
        throw std::runtime_error("event stream did not answer");
      case Connection::Read::closed:
        throw std::runtime_error("event stream closed");
    }
  }
}

EventStream::~EventStream() = default;

std::optional<EventStream::Event> EventStream::next(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (!head_read_) {
      if (auto end = buffer_.find("\r\n\r\n"); end != std::string::npos) {
        // The head is removed only once: the constructor leaves it in buffer_, and head_read_
        // keeps later calls from searching for it again.
        buffer_.erase(0, end + 4);
        head_read_ = true;
      }
    }
    while (head_read_) {
      // Event blocks end at a bare blank line, "\n\n". A block is parsed only once all of it has
      // arrived.
      auto end = buffer_.find("\n\n");
      if (end == std::string::npos) break;
      std::istringstream lines(buffer_.substr(0, end));
      buffer_.erase(0, end + 2);
      Event event;
      for (std::string line; std::getline(lines, line);) {
        // For example, "event: saved\ndata: {}" gives name "saved" and data "{}". A later data
        // line replaces an earlier one.
        if (line.starts_with("event: ")) event.name = line.substr(7);
        if (line.starts_with("data: ")) event.data = line.substr(6);
      }
      if (!event.name.empty()) return event;  // a comment block has no name
    }
    // The time left is measured again on each pass, so many short reads still end at the one
    // deadline. A timed-out read loops back here and returns nullopt.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (connection_->read_some(buffer_, left) == Connection::Read::closed) return std::nullopt;
  }
}

// The returned events include the matching one. Each next() call gets the full timeout, so the
// total wait can be longer than timeout. If the stream ends or goes quiet, the events seen so far
// are returned.
std::vector<EventStream::Event> EventStream::until(const std::string& name, std::chrono::milliseconds timeout) {
  std::vector<Event> events;
  while (auto event = next(timeout)) {
    events.push_back(*event);
    if (event->name == name) break;
  }
  return events;
}

}  // namespace tallowmere::test
