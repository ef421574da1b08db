/*
 * Exercises ServerHost over real loopback sockets. The fixture builds the host with a dispatch
 * function that records each command call under a mutex and returns a canned reply chosen by name,
 * and shares an EventHub whose emits reach open event streams. Client speaks well-formed HTTP/1.1
 * on one kept-alive connection and reads event streams; RawSocket sends arbitrary bytes and
 * reports whether the server closed, reset or kept the connection. The last test drives
 * server::Admission alone with fixed times.
 */
#include "app/server/server_host.h"

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "app/server/admission.h"
#include "commands/event_hub.h"
#include "util/json.h"

namespace tallowmere {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

beast::string_view bv(std::string_view s) { return {s.data(), s.size()}; }
// Copies one header value; an absent header gives an empty string.
template <class Name>
std::string field(const Response& res, Name name) {
  return std::string(res[name]);
}

// One file for each content type the serving test checks, plus a name with a space to test
// percent-decoding.
constexpr EmbeddedFile kFiles[] = {
    {"/index.html", "<!doctype html><title>t</title>"},
    {"/assets/app.js", "console.log(1)"},
    {"/assets/app.css", "body{}"},
    {"/icon.svg", "<svg/>"},
    {"/logo.png", "PNG"},
    {"/favicon.ico", "ICO"},
    {"/fonts/ui.woff2", "WOFF2"},
    {"/locales/en.json", "{}"},
    {"/has space.txt", "spaced"},
};

// A tiny synchronous HTTP/1.1 client on one kept-alive connection.
class Client {
 public:
  explicit Client(std::uint16_t port) { socket_.connect({asio::ip::address_v4::loopback(), port}); }

  Response send(Request req) {
    req.prepare_payload();
    http::write(socket_, req);
    // A HEAD reply has Content-Length but no body, so the parser is told to skip the body instead
    // of waiting for those bytes.
    return read_response(req.method() == http::verb::head);
  }

  Response read_response(bool head = false) {
    http::response_parser<http::string_body> parser;
    // Lifts Beast's default body limit; buffer_ persists across calls because one read may take
    // bytes of the next message.
    parser.body_limit(boost::none);
    parser.skip(head);
    http::read(socket_, buffer_, parser);
    return parser.release();
  }

  void write_raw(std::string_view text) { asio::write(socket_, asio::buffer(text.data(), text.size())); }

  // Sends the request and reads only the header of an open-ended reply.
  http::response<http::empty_body> open_stream(Request req) {
    http::write(socket_, req);
    http::response_parser<http::empty_body> parser;
    http::read_header(socket_, buffer_, parser);
    // read_header may pull stream bytes past the header into buffer_; they move to stream_ so
    // read_through and read_exactly see them first.
    const auto rest = buffer_.data();
    stream_.assign(static_cast<const char*>(rest.data()), rest.size());
    buffer_.consume(buffer_.size());
    return parser.release();
  }

  // From the open stream: everything up to and including `marker`.
  std::string read_through(std::string_view marker) {
    // Reads more until marker appears, with no time limit of its own.
    std::size_t at;
    while ((at = stream_.find(marker)) == std::string::npos) fill();
    auto text = stream_.substr(0, at + marker.size());
    stream_.erase(0, at + marker.size());
    return text;
  }

  std::string read_exactly(std::size_t n) {
    while (stream_.size() < n) fill();
    auto text = stream_.substr(0, n);
    stream_.erase(0, n);
    return text;
  }

  // True once the server has closed its end and nothing more is unread.
  bool closed_by_peer() {
    // Reads one byte: true only for end of file or a reset. A byte that arrives, or any other
    // error, gives false, and while the connection stays open and silent the call blocks.
    char c;
    beast::error_code ec;
    socket_.read_some(asio::buffer(&c, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }

 private:
  void fill() {
    char chunk[4096];
    // read_some throws once the server has closed, so the waiting loops end in an exception
    // instead of spinning.
    stream_.append(chunk, socket_.read_some(asio::buffer(chunk)));
  }

  asio::io_context io_;
  tcp::socket socket_{io_};
  beast::flat_buffer buffer_;
  std::string stream_;
};

// A plain socket for the tests that need many connections at once or watch
// how and when the server ends one.
class RawSocket {
 public:
  // Throws if the socket cannot be made or the connect fails; copying is deleted so the descriptor
  // is closed once.
  explicit RawSocket(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot connect");
  }
  ~RawSocket() { ::close(fd_); }
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  void send_text(std::string_view text) {
    while (!text.empty()) {
      // send may take only part of the text, so the rest is resent; MSG_NOSIGNAL turns a closed
      // peer into an error instead of SIGPIPE, and any failure throws.
      const ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  enum class End { closed, reset, still_open };
  struct Received {
    std::string bytes;
    End end = End::still_open;
  };
  // Everything the server sends until it closes its end, `until` has come, or `limit` passes.
  Received receive(std::chrono::milliseconds limit, std::string_view until = {}) {
    // Each pass checks for until, then the deadline, then polls for the time left; a poll timeout
    // or interruption loops back to the deadline check. recv returning 0 is a close, ECONNRESET a
    // reset, and any other error leaves end as still_open.
    Received received;
    const auto deadline = Clock::now() + limit;
    for (;;) {
      if (!until.empty() && received.bytes.find(until) != std::string::npos) return received;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return received;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n > 0) {
        received.bytes.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      received.end = n == 0 ? End::closed : errno == ECONNRESET ? End::reset : End::still_open;
      return received;
    }
  }

 private:
  int fd_;
};

// "HTTP/1.1 503 ..." → 503; 0 when nothing came.
int status_of(const std::string& raw) { return raw.size() >= 12 ? std::stoi(raw.substr(9, 3)) : 0; }

struct Call {
  std::string name;
  std::string body;
};

class ServerHostTest : public ::testing::Test {
 protected:
  // Releases held slow commands before stopping the host, so a dispatch still waiting on the
  // future can return.
  void TearDown() override {
    if (slow_release_) slow_release_->set_value();
    if (host_) host_->stop();
  }

  void start(ServerHostOptions options = test_options()) {
    host_ = std::make_unique<ServerHost>(
        [this](std::string_view name, std::string_view body) { return dispatch(name, body); }, hub_, options);
    const auto started = host_->start();
    ASSERT_TRUE(started) << started.error();
  }

  // Only the file list differs from the defaults; every limit and timeout is ServerHostOptions'
  // own unless a test sets it.
  static ServerHostOptions test_options() {
    ServerHostOptions options;
    options.files = kFiles;
    return options;
  }

  std::uint16_t port() const { return host_->port(); }
  std::string ip_host() const { return "127.0.0.1:" + std::to_string(port()); }
  std::string name_host() const { return "localhost:" + std::to_string(port()); }
  // The name carries the port, e.g. tm_token_43121, so a cookie named for another port is refused.
  std::string cookie_name() const { return "tm_token_" + std::to_string(port()); }

  // A request as the page sends it: our host and the token header.
  Request request(http::verb method, std::string_view target, std::string body = {}) const {
    // 11 is Beast's number for HTTP/1.1; the Host value and token header pass the checks unless a
    // test overrides them.
    Request req{method, bv(target), 11};
    req.set(http::field::host, ip_host());
    req.set("X-Tallowmere-Token", host_->token());
    req.body() = std::move(body);
    return req;
  }

  // The same as raw text, ending the connection after the reply.
  std::string raw_request(std::string_view method, std::string_view target, std::string_view body = {}) const {
    // Connection: close makes the server end the connection after its reply, which
    // RawSocket::receive reports as closed; Content-Length is always sent, 0 for no body.
    return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: " + ip_host() +
           "\r\nX-Tallowmere-Token: " + host_->token() + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + std::string(body);
  }

  // Copied under the mutex because dispatch runs on whatever thread the host calls it from while
  // the test reads.
  std::vector<Call> calls() {
    std::lock_guard lock(calls_mutex_);
    return calls_;
  }

  // Holds every "slow" command until the test lets them go.
  std::shared_future<void> hold_slow_commands() {
    // Must run before a slow command arrives: dispatch waits on slow_release_future_, which has no
    // shared state until this sets it.
    slow_release_.emplace();
    slow_release_future_ = slow_release_->get_future().share();
    return slow_release_future_;
  }

  // Canned replies by name: fail, bad_args and missing give three error statuses, throw and
  // throw_other raise a std::exception and a plain int, slow blocks until released, and anything
  // else returns done plus the body's size, e.g. 2 for "{}".
  CommandReply dispatch(std::string_view name, std::string_view body) {
    {
      std::lock_guard lock(calls_mutex_);
      calls_.push_back({std::string(name), std::string(body)});
    }
    if (name == "fail") return {ReplyStatus::failed, "disk full"};
    if (name == "bad_args") return {ReplyStatus::invalid_args, "bad_args: missing \"path\""};
    if (name == "missing") return {ReplyStatus::unknown_command, "unknown command: missing"};
    if (name == "throw") throw std::runtime_error("boom");
    if (name == "throw_other") throw 42;  // no exception class: still one reply, and the host goes on
    if (name == "slow") {
      // Only the first slow call sets slow_entered_, since a promise takes one value; later slow
      // calls only wait.
      if (slow_entered_count_++ == 0) slow_entered_.set_value();
      slow_release_future_.wait();
    }
    return {ReplyStatus::ok, Json{{"done", true}, {"size", body.size()}}};
  }

  EventHub hub_;
  std::unique_ptr<ServerHost> host_;
  std::mutex calls_mutex_;
  std::vector<Call> calls_;
  std::promise<void> slow_entered_;
  std::atomic<int> slow_entered_count_{0};
  std::optional<std::promise<void>> slow_release_;
  std::shared_future<void> slow_release_future_;
};

TEST_F(ServerHostTest, TokenLinkSetsTheCookieThatLetsThePageIn) {
  start();
  const auto& token = host_->token();
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(host_->url(), "http://127.0.0.1:" + std::to_string(port()) + "/?token=" + token);
  // A second host, never started, draws a different token.
  EXPECT_NE(ServerHost([](auto, auto) { return CommandReply{}; }, hub_).token(), token);

  Client client(port());
  // The link carries no token header; the token in the query alone earns a 302 to / with an
  // HttpOnly, SameSite=Strict cookie for the whole site.
  Request link{http::verb::get, bv("/?token=" + token), 11};
  link.set(http::field::host, ip_host());
  const auto redirect = client.send(link);
  EXPECT_EQ(redirect.result(), http::status::found);
  EXPECT_EQ(field(redirect, http::field::location), "/");
  EXPECT_EQ(field(redirect, http::field::set_cookie),
            cookie_name() + "=" + token + "; HttpOnly; SameSite=Strict; Path=/");

  Request page{http::verb::get, "/", 11};
  page.set(http::field::host, ip_host());
  page.set(http::field::cookie, "theme=dark; " + cookie_name() + "=" + token + "; lang=en");
  const auto res = client.send(page);
  EXPECT_EQ(res.result(), http::status::ok);
  EXPECT_EQ(res.body(), kFiles[0].bytes);
}

TEST_F(ServerHostTest, RefusesRequestsWithoutTheRightToken) {
  start();
  const std::string token = host_->token();
  std::string flipped = token;
  // Changing only the last character gives a wrong token of the right length.
  flipped.back() = flipped.back() == '0' ? '1' : '0';
  // A neighbouring port's cookie name; port 1 maps to 2 so the name never uses port 0.
  const std::string other_port = "tm_token_" + std::to_string(port() == 1 ? 2 : port() - 1);

  struct Case {
    const char* label;
    std::optional<std::string> header;
    std::optional<std::string> cookie;
    http::status expected;
  };
  // Name and value must match exactly: a prefix on the name, another port's name, or the token
  // under another name are refused, while spacing between cookies does not matter.
  const Case cases[] = {
      {"nothing", {}, {}, http::status::forbidden},
      {"header, wrong token", flipped, {}, http::status::forbidden},
      {"header, token cut short", token.substr(0, 63), {}, http::status::forbidden},
      {"header, token too long", token + "0", {}, http::status::forbidden},
      {"header, empty", "", {}, http::status::forbidden},
      {"cookie, wrong token", {}, cookie_name() + "=" + flipped, http::status::forbidden},
      {"cookie of another port", {}, other_port + "=" + token, http::status::forbidden},
      {"cookie name with a prefix", {}, "x" + cookie_name() + "=" + token, http::status::forbidden},
      {"token as a cookie's value only", {}, "a=" + token, http::status::forbidden},
      {"header", token, {}, http::status::ok},
      {"cookie alone", {}, cookie_name() + "=" + token, http::status::ok},
      {"cookie among others", {}, "a=1; " + cookie_name() + "=" + token + "; b=2", http::status::ok},
      {"cookie last, no spaces", {}, "a=1;b=2;" + cookie_name() + "=" + token, http::status::ok},
  };
  Client client(port());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Request req{http::verb::get, "/index.html", 11};
    req.set(http::field::host, ip_host());
    if (c.header) req.set("X-Tallowmere-Token", *c.header);
    if (c.cookie) req.set(http::field::cookie, *c.cookie);
    const auto res = client.send(req);
    EXPECT_EQ(res.result(), c.expected);
    if (c.expected == http::status::forbidden) {
      EXPECT_EQ(res.body(), "\"forbidden\"");
      EXPECT_EQ(field(res, http::field::content_type), "application/json; charset=utf-8");
    }
  }

  // A wrong token in the link gets 403 and sets no cookie.
  Request link{http::verb::get, bv("/?token=" + flipped), 11};
  link.set(http::field::host, ip_host());
  const auto res = client.send(link);
  EXPECT_EQ(res.result(), http::status::forbidden);
  EXPECT_EQ(res.count(http::field::set_cookie), 0u);

  // A POST with neither header nor cookie is refused before dispatch, so no call is recorded.
  auto invoke = request(http::verb::post, "/ipc/invoke/anything", "{}");
  invoke.erase("X-Tallowmere-Token");
  EXPECT_EQ(client.send(invoke).result(), http::status::forbidden);
  EXPECT_TRUE(calls().empty());
}

TEST_F(ServerHostTest, AcceptsOnlyOurOwnHostName) {
  start();
  const auto p = std::to_string(port());
  const std::pair<std::string, http::status> cases[] = {
      {"127.0.0.1:" + p, http::status::ok},
      {"localhost:" + p, http::status::ok},
      {"evil.example", http::status::forbidden},
      {"evil.example:" + p, http::status::forbidden},
      {"127.0.0.1", http::status::forbidden},
      {"localhost", http::status::forbidden},
      {"127.0.0.1:" + p + ".evil.example", http::status::forbidden},
      {"localhost:" + std::to_string(port() + 1), http::status::forbidden},
      {"", http::status::forbidden},
  };
  Client client(port());
  for (const auto& [host, expected] : cases) {
    SCOPED_TRACE(host);
    auto req = request(http::verb::get, "/index.html");
    req.set(http::field::host, host);
    EXPECT_EQ(client.send(req).result(), expected);

    // The token link is no exception.
    Request link{http::verb::get, bv("/?token=" + host_->token()), 11};
    link.set(http::field::host, host);
    const auto res = client.send(link);
    // The link follows the same Host rule: 302 with one cookie where the plain request gets 200,
    // otherwise 403 with none.
    EXPECT_EQ(res.result(), expected == http::status::ok ? http::status::found : http::status::forbidden);
    EXPECT_EQ(res.count(http::field::set_cookie), expected == http::status::ok ? 1u : 0u);
  }
}

TEST_F(ServerHostTest, PostsMustComeFromOurOwnOrigin) {
  start();
  const auto p = std::to_string(port());
  struct Case {
    http::verb method;
    std::string host;
    std::optional<std::string> origin;
    http::status expected;
  };
  const Case cases[] = {
      {http::verb::post, ip_host(), {}, http::status::ok},
      {http::verb::post, ip_host(), "http://127.0.0.1:" + p, http::status::ok},
      {http::verb::post, name_host(), "http://localhost:" + p, http::status::ok},
      {http::verb::post, ip_host(), "http://localhost:" + p, http::status::forbidden},
      {http::verb::post, ip_host(), "https://127.0.0.1:" + p, http::status::forbidden},
      {http::verb::post, ip_host(), "http://127.0.0.1:" + p + "/", http::status::forbidden},
      {http::verb::post, ip_host(), "http://evil.example", http::status::forbidden},
      {http::verb::post, ip_host(), "null", http::status::forbidden},
      {http::verb::get, ip_host(), "http://evil.example", http::status::ok},
  };
  Client client(port());
  std::size_t reached = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin.value_or("(none)"));
    auto req = c.method == http::verb::post ? request(c.method, "/ipc/invoke/echo", "{}")
                                            : request(c.method, "/index.html");
    req.set(http::field::host, c.host);
    if (c.origin) req.set(http::field::origin, *c.origin);
    EXPECT_EQ(client.send(req).result(), c.expected);
    if (c.method == http::verb::post && c.expected == http::status::ok) ++reached;
  }
  // Only accepted posts reach dispatch, so the recorded calls equal the number of expected 200s.
  EXPECT_EQ(calls().size(), reached);
}

TEST_F(ServerHostTest, InvokeMapsCommandRepliesToHttp) {
  start();
  // failed and invalid_args both give 400 and unknown_command 404, with the reply text as a JSON
  // string; either kind of throw gives 500 with a fixed message, and the final echo shows the host
  // still answers after them.
  const struct {
    const char* command;
    http::status status;
    std::string body;
  } cases[] = {
      {"echo", http::status::ok, R"({"done":true,"size":2})"},
      {"fail", http::status::bad_request, R"("disk full")"},
      {"bad_args", http::status::bad_request, R"("bad_args: missing \"path\"")"},
      {"missing", http::status::not_found, R"("unknown command: missing")"},
      {"throw", http::status::internal_server_error, R"("internal error")"},
      {"throw_other", http::status::internal_server_error, R"("internal error")"},
      {"echo", http::status::ok, R"({"done":true,"size":2})"},
  };
  Client client(port());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto res = client.send(request(http::verb::post, std::string("/ipc/invoke/") + c.command, "{}"));
    EXPECT_EQ(res.result(), c.status);
    EXPECT_EQ(res.body(), c.body);
    EXPECT_EQ(field(res, http::field::content_type), "application/json; charset=utf-8");
    EXPECT_EQ(field(res, http::field::cache_control), "no-store");
  }
}

// The body goes through untouched; an empty one stays empty (the router reads it as {}).
TEST_F(ServerHostTest, InvokeDecodesTheNameAndPassesTheBodyThrough) {
  // The name is percent-decoded before dispatch: %3A gives ':', %7C gives '|', %C3%A9 the two
  // bytes of é, and lower-case %2f gives '/'. The body arrives byte for byte, spacing included.
  start();
  Client client(port());
  const struct {
    const char* target;
    std::string body;
    std::string name;
  } cases[] = {
      {"/ipc/invoke/plugin%3Adialog%7Csave", R"({ "path" : "/tmp/a b" })", "plugin:dialog|save"},
      {"/ipc/invoke/scan_start", "", "scan_start"},
      {"/ipc/invoke/caf%C3%A9%2fx", "{}", "caf\xC3\xA9/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(client.send(request(http::verb::post, c.target, c.body)).result(), http::status::ok);
    const auto seen = calls();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().name, c.name);
    EXPECT_EQ(seen.back().body, c.body);
  }

  const auto before = calls().size();
  // Invalid hex, or a % with fewer than two digits after it, gives 400 and no call.
  for (const char* target : {"/ipc/invoke/bad%zz", "/ipc/invoke/cut%2", "/ipc/invoke/cut%"}) {
    SCOPED_TRACE(target);
    const auto res = client.send(request(http::verb::post, target, "{}"));
    EXPECT_EQ(res.result(), http::status::bad_request);
  }
  EXPECT_EQ(calls().size(), before);
}

TEST_F(ServerHostTest, RoutesByPathAndMethod) {
  start();
  // A known path with the wrong method gets 405 and an Allow header naming the right ones; other
  // /ipc paths and unknown files get 404, /assets is a folder prefix rather than a file, and a
  // query string does not affect file lookup.
  const struct {
    http::verb method;
    const char* target;
    http::status status;
    const char* allow;
  } cases[] = {
      {http::verb::get, "/ipc/invoke/echo", http::status::method_not_allowed, "POST"},
      {http::verb::put, "/ipc/invoke/echo", http::status::method_not_allowed, "POST"},
      {http::verb::post, "/ipc/events", http::status::method_not_allowed, "GET"},
      {http::verb::delete_, "/ipc/events", http::status::method_not_allowed, "GET"},
      {http::verb::post, "/ipc/elsewhere", http::status::not_found, nullptr},
      {http::verb::get, "/ipc/elsewhere", http::status::not_found, nullptr},
      {http::verb::post, "/index.html", http::status::method_not_allowed, "GET, HEAD"},
      {http::verb::get, "/missing.js", http::status::not_found, nullptr},
      {http::verb::get, "/assets", http::status::not_found, nullptr},
      {http::verb::get, "/index.html?v=3", http::status::ok, nullptr},
  };
  Client client(port());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto res = client.send(request(c.method, c.target));
    EXPECT_EQ(res.result(), c.status);
    if (c.allow) {
      EXPECT_EQ(field(res, http::field::allow), c.allow);
    }
  }
  // No request here reaches dispatch, GET on the invoke path included.
  EXPECT_TRUE(calls().empty());
}

TEST_F(ServerHostTest, RejectsOversizedAndMalformedRequests) {
  start();
  {
    Client client(port());
    // A body of exactly kMaxBodyBytes is accepted and reaches dispatch whole.
    const auto res = client.send(request(http::verb::post, "/ipc/invoke/echo", std::string(ServerHost::kMaxBodyBytes, ' ')));
    EXPECT_EQ(res.result(), http::status::ok);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].body.size(), ServerHost::kMaxBodyBytes);
  }
  {
    // Only the header: the server must answer without waiting for the body.
    Client client(port());
    // Only a header claiming one byte more than the limit is sent; the 413 must come without the
    // body, followed by a close.
    client.write_raw("POST /ipc/invoke/echo HTTP/1.1\r\nHost: " + ip_host() + "\r\nX-Tallowmere-Token: " +
                     host_->token() + "\r\nContent-Length: " + std::to_string(ServerHost::kMaxBodyBytes + 1) +
                     "\r\n\r\n");
    const auto res = client.read_response();
    EXPECT_EQ(res.result(), http::status::payload_too_large);
    EXPECT_TRUE(client.closed_by_peer());
  }
  {
    Client client(port());
    // Text that is not HTTP gets 400 and a closed connection.
    client.write_raw("NOT HTTP\r\n\r\n");
    EXPECT_EQ(client.read_response().result(), http::status::bad_request);
    EXPECT_TRUE(client.closed_by_peer());
  }
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(ServerHostTest, ServesThePageWithItsSecurityHeaders) {
  start();
  const struct {
    const char* target;
    const char* type;
    std::string_view body;
  } cases[] = {
      {"/", "text/html; charset=utf-8", kFiles[0].bytes},
      {"/index.html", "text/html; charset=utf-8", kFiles[0].bytes},
      {"/assets/app.js", "text/javascript; charset=utf-8", kFiles[1].bytes},
      {"/assets/app.css", "text/css; charset=utf-8", kFiles[2].bytes},
      {"/icon.svg", "image/svg+xml; charset=utf-8", kFiles[3].bytes},
      {"/logo.png", "image/png", kFiles[4].bytes},
      {"/favicon.ico", "image/x-icon", kFiles[5].bytes},
      {"/fonts/ui.woff2", "font/woff2", kFiles[6].bytes},
      {"/locales/en.json", "application/json; charset=utf-8", kFiles[7].bytes},
      {"/has%20space.txt", "text/plain; charset=utf-8", kFiles[8].bytes},
  };
  Client client(port());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto res = client.send(request(http::verb::get, c.target));
    EXPECT_EQ(res.result(), http::status::ok);
    EXPECT_EQ(res.body(), c.body);
    EXPECT_EQ(field(res, http::field::content_type), c.type);
    // Every file reply carries the same policy, nosniff and frame-deny headers; text types get a
    // charset, binary ones none.
    EXPECT_EQ(field(res, "Content-Security-Policy"),
              "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
              "connect-src 'self' ipc: http://ipc.localhost");
    EXPECT_EQ(field(res, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(field(res, "X-Frame-Options"), "DENY");
  }

  // HEAD gives the GET's Content-Length and no body; the next GET on the same connection then
  // reading the right file shows no body bytes followed the HEAD header.
  const auto head = client.send(request(http::verb::head, "/"));
  EXPECT_EQ(head.result(), http::status::ok);
  EXPECT_EQ(field(head, http::field::content_length), std::to_string(kFiles[0].bytes.size()));
  EXPECT_TRUE(head.body().empty());
  // The connection is still in step after a bodiless reply.
  EXPECT_EQ(client.send(request(http::verb::get, "/icon.svg")).body(), kFiles[3].bytes);
}

TEST_F(ServerHostTest, ServesTheBuiltInPageByDefault) {
  // Empty options serve the built-in set from embedded_files(); a build without /index.html must
  // answer 404 instead.
  start(ServerHostOptions{});
  const bool has_index = std::ranges::any_of(embedded_files(), [](const auto& f) { return f.path == "/index.html"; });
  Client client(port());
  const auto res = client.send(request(http::verb::get, "/"));
  if (!has_index) {
    EXPECT_EQ(res.result(), http::status::not_found);
    return;
  }
  EXPECT_EQ(res.result(), http::status::ok);
  EXPECT_EQ(field(res, http::field::content_type), "text/html; charset=utf-8");
}

TEST_F(ServerHostTest, EveryConnectedPageReceivesEveryEvent) {
  start();
  Client first(port());
  Client second(port());
  for (Client* page : {&first, &second}) {
    const auto header = page->open_stream(request(http::verb::get, "/ipc/events"));
    EXPECT_EQ(header.result(), http::status::ok);
    EXPECT_EQ(std::string(header[http::field::content_type]), "text/event-stream");
    EXPECT_EQ(std::string(header[http::field::cache_control]), "no-store");
  }

  hub_.emit("scan-progress", Json{{"files", 12}, {"path", "/home/a\nb"}});
  hub_.emit("scan-done", Json::array({1, 2}));
  // Each event is "event: <name>", "data: <compact JSON>" and a blank line; JSON escapes the
  // newline in the path, so data stays on one line. Both pages receive the same bytes in emit
  // order.
  const std::string expected =
      "event: scan-progress\ndata: {\"files\":12,\"path\":\"/home/a\\nb\"}\n\n"
      "event: scan-done\ndata: [1,2]\n\n";
  EXPECT_EQ(first.read_exactly(expected.size()), expected);
  EXPECT_EQ(second.read_exactly(expected.size()), expected);
}

TEST_F(ServerHostTest, IdleEventStreamStaysAliveWithComments) {
  auto options = test_options();
  options.keep_alive_interval = std::chrono::milliseconds(10);
  start(options);
  Client page(port());
  page.open_stream(request(http::verb::get, "/ipc/events"));
  // With a 10 ms interval an idle stream gets ": keep-alive" comment blocks; the loop below skips
  // them until the event arrives.
  EXPECT_EQ(page.read_through("\n\n"), ": keep-alive\n\n");

  hub_.emit("tick", Json::object());
  std::string block;
  while ((block = page.read_through("\n\n")) == ": keep-alive\n\n") {
  }
  EXPECT_EQ(block, "event: tick\ndata: {}\n\n");
}

TEST_F(ServerHostTest, PageThatFallsBehindIsDropped) {
  auto options = test_options();
  options.event_queue_limit = 0;  // every queued event overflows
  start(options);
  Client page(port());
  page.open_stream(request(http::verb::get, "/ipc/events"));
  // The one emit overflows the page's queue, so the host closes that connection; a new client is
  // still served.
  hub_.emit("lost", Json::object());
  EXPECT_TRUE(page.closed_by_peer());

  Client other(port());
  EXPECT_EQ(other.send(request(http::verb::get, "/")).result(), http::status::ok);
}

TEST_F(ServerHostTest, SlowCommandHoldsUpNothingElse) {
  hold_slow_commands();
  // hold_slow_commands runs before start so dispatch has the future to wait on; entered.wait()
  // ensures the slow call is inside dispatch before the other requests go out.
  auto entered = slow_entered_.get_future();
  start();

  Client events(port());
  events.open_stream(request(http::verb::get, "/ipc/events"));

  std::promise<Response> slow_reply;
  std::thread slow_caller([&] {
    Client client(port());
    slow_reply.set_value(client.send(request(http::verb::post, "/ipc/invoke/slow", "{}")));
  });
  entered.wait();

  Client client(port());
  EXPECT_EQ(client.send(request(http::verb::post, "/ipc/invoke/echo", "{}")).result(), http::status::ok);
  EXPECT_EQ(client.send(request(http::verb::get, "/")).result(), http::status::ok);
  hub_.emit("progress", Json(1));
  EXPECT_EQ(events.read_through("\n\n"), "event: progress\ndata: 1\n\n");

  // Setting the value releases the slow call; reset() follows so TearDown does not set the same
  // promise twice, which would throw.
  slow_release_->set_value();
  slow_release_.reset();
  slow_caller.join();
  EXPECT_EQ(slow_reply.get_future().get().result(), http::status::ok);
}

// Beyond the places for token holders, requests and event streams get a 503
// and a clean close, never a reset; the places come back when replies are out.
TEST_F(ServerHostTest, TokenHoldersBeyondTheBudgetGet503) {
  auto release = hold_slow_commands();
  auto entered = slow_entered_.get_future();
  auto options = test_options();
  // Two active places and one stream place: the open stream and the held slow command fill both,
  // so a further invoke, stream or page request gets 503 with Retry-After: 1 and a clean close.
  options.max_active_connections = 2;
  options.max_event_streams = 1;
  start(options);

  Client events(port());
  EXPECT_EQ(events.open_stream(request(http::verb::get, "/ipc/events")).result(), http::status::ok);
  RawSocket slow(port());
  slow.send_text(raw_request("POST", "/ipc/invoke/slow", "{}"));
  entered.wait();

  for (const char* target : {"/ipc/invoke/echo", "/ipc/events", "/"}) {
    SCOPED_TRACE(target);
    RawSocket extra(port());
    extra.send_text(raw_request(std::string_view(target) == "/ipc/invoke/echo" ? "POST" : "GET", target, ""));
    const auto reply = extra.receive(5s);
    EXPECT_EQ(status_of(reply.bytes), 503);
    EXPECT_NE(reply.bytes.find("Retry-After: 1\r\n"), std::string::npos);
    EXPECT_EQ(reply.end, RawSocket::End::closed);
  }
  EXPECT_EQ(calls().size(), 1u);

  slow_release_->set_value();
  slow_release_.reset();
  // Once released, the slow reply arrives and its place frees up for a new invoke.
  EXPECT_EQ(status_of(slow.receive(5s).bytes), 200);
  Client client(port());
  EXPECT_EQ(client.send(request(http::verb::post, "/ipc/invoke/echo", "{}")).result(), http::status::ok);
}

// 64 sockets that each sent half a head: the oldest are dropped for newcomers
// once they have had their grace, so the page's request still goes through.
TEST_F(ServerHostTest, HalfOpenConnectionsDoNotLockOutThePage) {
  auto options = test_options();
  // 64 must exceed the waiting limit so the half-open sockets overflow it; each stops partway
  // through a header name.
  ASSERT_GT(64u, options.max_waiting_connections);
  start(options);
  std::vector<std::unique_ptr<RawSocket>> half_open;
  for (int i = 0; i < 64; ++i) {
    half_open.push_back(std::make_unique<RawSocket>(port()));
    half_open.back()->send_text("GET / HTTP/1.1\r\nHost: " + ip_host() + "\r\nX-Tallowmere-");
  }

  const auto sent = Clock::now();
  RawSocket page(port());
  page.send_text(raw_request("POST", "/ipc/invoke/echo", "{}"));
  const auto reply = page.receive(5s);
  EXPECT_EQ(status_of(reply.bytes), 200);
  // The reply must come within a second, long before the half-open heads could time out, and the
  // oldest half-open socket must have been ended.
  EXPECT_LT(Clock::now() - sent, 1s);
  // The first of them was dropped (well before its head time limit).
  EXPECT_NE(half_open.front()->receive(5s).end, RawSocket::End::still_open);
}

// Event streams have their own share of the places, and a page that goes away
// gives its place back at once, not at the next keep-alive.
TEST_F(ServerHostTest, ClosedEventStreamsDoNotLockOutThePage) {
  auto options = test_options();
  // An hour-long keep-alive rules out the periodic write as what frees the places of closed
  // streams.
  options.keep_alive_interval = std::chrono::hours(1);
  start(options);
  {
    std::vector<std::unique_ptr<RawSocket>> streams;
    for (int i = 0; i < 64; ++i) {
      streams.push_back(std::make_unique<RawSocket>(port()));
      streams.back()->send_text(raw_request("GET", "/ipc/events"));
    }
    std::size_t open = 0;
    for (auto& stream : streams) {
      const auto reply = stream->receive(5s, "\r\n\r\n");
      const int status = status_of(reply.bytes);
      // Up to max_event_streams get 200; the rest get 503 and a clean close. receive stops at the
      // end of each reply header.
      EXPECT_TRUE(status == 200 || status == 503) << reply.bytes;
      if (status == 200) ++open;
      if (status == 503) {
        EXPECT_EQ(stream->receive(5s).end, RawSocket::End::closed);
      }
    }
    EXPECT_EQ(open, options.max_event_streams);
  }  // every page goes away

  // Leaving the scope closed all 64 sockets; within a second an invoke passes, and the loop below
  // refills every stream place, waiting 10 ms after each refusal.
  const auto closed = Clock::now();
  RawSocket page(port());
  page.send_text(raw_request("POST", "/ipc/invoke/echo", "{}"));
  EXPECT_EQ(status_of(page.receive(5s).bytes), 200);
  EXPECT_LT(Clock::now() - closed, 1s);

  // All their places are free again well within the hour-long keep-alive.
  std::vector<std::unique_ptr<Client>> pages;
  while (pages.size() < options.max_event_streams && Clock::now() - closed < 5s) {
    auto next = std::make_unique<Client>(port());
    if (next->open_stream(request(http::verb::get, "/ipc/events")).result() == http::status::ok)
      pages.push_back(std::move(next));
    else
      std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(pages.size(), options.max_event_streams);
  EXPECT_LT(Clock::now() - closed, 1s);
}

// Opened all at once: every one gets a reply (200, or 503 beyond the places), none is reset.
TEST_F(ServerHostTest, ParallelRequestsAllGetAnAnswer) {
  start();
  std::vector<std::unique_ptr<RawSocket>> clients;
  // All 500 connections send their request before any reply is read.
  for (int i = 0; i < 500; ++i) {
    clients.push_back(std::make_unique<RawSocket>(port()));
    clients.back()->send_text(raw_request("POST", "/ipc/invoke/echo", "{}"));
  }
  std::map<int, int> statuses;
  int resets = 0;
  for (auto& client : clients) {
    const auto reply = client->receive(20s);
    ++statuses[status_of(reply.bytes)];
    if (reply.end == RawSocket::End::reset) ++resets;
  }
  EXPECT_EQ(resets, 0);
  EXPECT_EQ(statuses[200] + statuses[503], 500) << "200: " << statuses[200] << ", 503: " << statuses[503];
  EXPECT_GT(statuses[200], 0);
}

// Each phase of a connection has its own limit: a slow head, a slow body and
// an idle kept-alive connection are each closed once theirs has passed.
TEST_F(ServerHostTest, SlowClientsAreClosedAfterTheirTimeLimit) {
  auto options = test_options();
  // Limits of 150, 300 and 450 ms; each case must close no sooner than its own limit.
  options.head_timeout = 150ms;
  options.body_timeout = 300ms;
  options.idle_timeout = 450ms;
  start(options);
  const auto head = "POST /ipc/invoke/echo HTTP/1.1\r\nHost: " + ip_host() + "\r\nX-Tallowmere-Token: " +
                    host_->token() + "\r\nContent-Length: 10\r\n\r\n";
  // The idle case cuts raw_request just before "Connection: close" and adds "\r\n" to end the
  // head, so GET / keeps the connection alive and only the idle limit can end it. The half body
  // sends 4 of the 10 promised bytes.
  const struct {
    const char* label;
    std::string sent;
    std::chrono::milliseconds limit;
  } cases[] = {
      {"half a head", head.substr(0, head.size() / 2), options.head_timeout},
      {"half a body", head + "{\"a\"", options.body_timeout},
      {"idle after a reply", raw_request("GET", "/").substr(0, raw_request("GET", "/").find("Connection")) + "\r\n",
       options.idle_timeout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RawSocket client(port());
    const auto sent = Clock::now();
    client.send_text(c.sent);
    const auto reply = client.receive(5s);
    EXPECT_EQ(reply.end, RawSocket::End::closed);
    EXPECT_GE(Clock::now() - sent, c.limit);
  }
  // Nothing reached dispatch: the invoke bodies never completed and the idle case was a page
  // request.
  EXPECT_TRUE(calls().empty());
}

TEST_F(ServerHostTest, MalformedChunkedBodyIs400) {
  start();
  const auto head = "POST /ipc/invoke/echo HTTP/1.1\r\nHost: " + ip_host() + "\r\nX-Tallowmere-Token: " +
                    host_->token() + "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  // Only the well-formed body reaches dispatch, decoded to {}. A non-hex size, data without CRLF,
  // a control byte in an extension, and 18 hex digits, 72 bits, too large for a 64-bit size, each
  // give 400.
  const struct {
    const char* body;
    int status;
  } cases[] = {
      {"2\r\n{}\r\n0\r\n\r\n", 200},
      {"zz\r\n{}\r\n0\r\n\r\n", 400},           // size not hex
      {"2\r\n{}XX0\r\n\r\n", 400},              // no line end after the data
      {"2;\x01\r\n{}\r\n0\r\n\r\n", 400},       // broken extension
      {"ffffffffffffffffff\r\n{}\r\n", 400},    // size overflows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    RawSocket client(port());
    client.send_text(head + c.body);
    const auto reply = client.receive(5s);
    EXPECT_EQ(status_of(reply.bytes), c.status) << reply.bytes;
    EXPECT_EQ(reply.end, RawSocket::End::closed);
  }
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].body, "{}");

  // A refused request's chunked body is not read at all: the reply ends the connection.
  RawSocket refused(port());
  // No token: the 403 comes with a close and the chunked body is never dispatched.
  refused.send_text("POST /ipc/invoke/echo HTTP/1.1\r\nHost: " + ip_host() +
                    "\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n");
  const auto reply = refused.receive(5s);
  EXPECT_EQ(status_of(reply.bytes), 403);
  EXPECT_EQ(reply.end, RawSocket::End::closed);
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(ServerHostTest, StopClosesEveryOpenConnection) {
  start();
  Client stream(port());
  stream.open_stream(request(http::verb::get, "/ipc/events"));
  Client kept_alive(port());
  EXPECT_EQ(kept_alive.send(request(http::verb::get, "/")).result(), http::status::ok);
  Client silent(port());
  const auto p = port();

  // stop() ends an open event stream, a kept-alive connection and one that sent nothing;
  // afterwards the port refuses connections, and a second stop() changes nothing.
  host_->stop();
  EXPECT_TRUE(stream.closed_by_peer());
  EXPECT_TRUE(kept_alive.closed_by_peer());
  EXPECT_TRUE(silent.closed_by_peer());

  asio::io_context io;
  tcp::socket socket(io);
  beast::error_code ec;
  socket.connect({asio::ip::address_v4::loopback(), p}, ec);
  EXPECT_EQ(ec, asio::error::connection_refused);
  host_->stop();  // twice is harmless
}

// The admission rules on their own, with a clock the test sets.
TEST(Admission, WaitingListPlacesAndGrace) {
  using server::Admission;
  using Place = Admission::Place;
  // A fixed time an hour past the clock's zero; a waiting list of 2, 3 active places of which 1
  // may be a stream, and 100 ms grace.
  const auto t0 = Admission::Clock::time_point{} + 1h;
  Admission admission({.waiting = 2, .active = 3, .streams = 1, .grace = 100ms});

  // Connection 1 waits from t0 and 2 from t0+10ms, filling the list. At t0+99ms the oldest has
  // waited 99 ms, under the grace, so none is droppable; from t0+100ms connection 1 is.
  admission.wait(1, t0);
  EXPECT_TRUE(admission.has_room());
  admission.wait(2, t0 + 10ms);
  EXPECT_FALSE(admission.has_room());
  EXPECT_EQ(admission.droppable(t0 + 99ms), std::nullopt);
  EXPECT_EQ(admission.next_droppable(), t0 + 100ms);
  EXPECT_EQ(admission.droppable(t0 + 100ms), 1u);
  // Waiting again after a refusal keeps the turn.
  admission.wait(1, t0 + 50ms);
  // Re-waiting at t0+50ms keeps 1's original t0 turn, so it is still the one droppable at
  // t0+100ms.
  EXPECT_EQ(admission.droppable(t0 + 100ms), 1u);

  // A token holder's request leaves the list; after its reply it queues anew, young again.
  EXPECT_TRUE(admission.take(1, Place::request));
  // The first take freed a waiting slot. Waiting again at t0+200ms returns 1's request place and
  // puts it behind 2, so at t0+200ms connection 2, having waited 190 ms, is the droppable one.
  EXPECT_FALSE(admission.take(1, Place::request));  // one place per connection
  EXPECT_TRUE(admission.has_room());
  admission.wait(1, t0 + 200ms);
  EXPECT_EQ(admission.requests(), 0u);
  EXPECT_EQ(admission.droppable(t0 + 200ms), 2u);
  admission.release(1);
  admission.release(2);
  EXPECT_EQ(admission.waiting(), 0u);

  // Event streams have their own share of the places; all together have a limit.
  for (server::ConnectionId id = 10; id < 14; ++id) admission.wait(id, t0);
  // Ids 10 to 13 wait; 10 takes the only stream place, so 11 is refused a stream but takes a
  // request, 12 takes the third active place and 13 is refused. Releasing 10 frees both its
  // places, and 13 takes the stream.
  EXPECT_TRUE(admission.take(10, Place::event_stream));
  EXPECT_FALSE(admission.take(11, Place::event_stream));
  EXPECT_TRUE(admission.take(11, Place::request));
  EXPECT_TRUE(admission.take(12, Place::request));
  EXPECT_FALSE(admission.take(13, Place::request));
  EXPECT_EQ(admission.waiting(), 1u);
  admission.release(10);
  EXPECT_TRUE(admission.take(13, Place::event_stream));
  admission.release(999);  // unknown: nothing changes
  // At the end 11 and 12 hold requests and 13 the stream.
  EXPECT_EQ(admission.requests(), 2u);
  EXPECT_EQ(admission.streams(), 1u);
}

}  // namespace
}  // namespace tallowmere
