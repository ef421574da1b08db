// The metrics port on 127.0.0.1: the token's holder gets /metrics and nothing
// else; anyone else gets nothing at all; bad, slow or large requests are cut off.
#include <gtest/gtest.h>

#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "app/metrics/listener.h"
#include "test_support.h"

namespace tallowmere::metrics {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

constexpr const char* kToken = "0123456789abcdef";

class MetricsPort : public ::testing::Test {
 protected:
  void start(MetricsListenerOptions options = {}) {
    options.listen = *parse_listen_address("127.0.0.1:0");
    options.token = kToken;
    options.render = [this](ExpositionFormat format) {
      ++renders;
      return format == ExpositionFormat::openmetrics ? std::string("om 1\n# EOF\n") : std::string("text 1\n");
    };
    listener = std::make_unique<MetricsListener>(std::move(options));
    auto started = listener->start();
    ASSERT_TRUE(started) << started.error();
  }
  test::HttpResponse get(const std::string& target, std::map<std::string, std::string> headers = {},
                         const std::string& method = "GET") {
    return test::http_request(listener->port(), method, target, headers);
  }
  std::map<std::string, std::string> bearer(const std::string& token = kToken) { return {{"Authorization", "Bearer " + token}}; }

  std::atomic<int> renders{0};
  std::unique_ptr<MetricsListener> listener;
};

TEST_F(MetricsPort, TheHolderGetsMetricsInTheFormatAsked) {
  start();
  auto text = get("/metrics", bearer());
  EXPECT_EQ(text.status, 200);
  EXPECT_EQ(text.body, "text 1\n");
  EXPECT_EQ(text.headers["content-type"], "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(text.headers["cache-control"], "no-store");

  auto headers = bearer();
  headers["Accept"] = "application/openmetrics-text;version=1.0.0,text/plain;version=0.0.4;q=0.5";
  auto open = get("/metrics", headers);
  EXPECT_EQ(open.status, 200);
  EXPECT_EQ(open.body, "om 1\n# EOF\n");
  EXPECT_EQ(open.headers["content-type"], "application/openmetrics-text; version=1.0.0; charset=utf-8");

  auto head = get("/metrics", bearer(), "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(renders, 3);
}

TEST_F(MetricsPort, EveryoneElseAndEverythingElseIsRefused) {
  start();
  struct Case {
    std::string method, target;
    std::map<std::string, std::string> headers;
    int status;
  };
  const std::vector<Case> cases{
      {"GET", "/metrics", {}, 401},
      {"GET", "/metrics", bearer("0123456789abcdeX"), 401},
      {"GET", "/metrics", bearer("0123456789abcde"), 401},
      {"GET", "/metrics", bearer(std::string(kToken) + "0"), 401},
      {"GET", "/metrics", {{"Authorization", std::string("Basic ") + kToken}}, 401},
      {"GET", "/metrics", {{"X-Tallowmere-Token", kToken}}, 401},  // the page's way of showing a token
      {"GET", "/metrics?token=" + std::string(kToken), {}, 401},
      {"GET", "/", {}, 401},
      {"POST", "/ipc/invoke/get_config", {}, 401},
      {"GET", "/", bearer(), 404},
      {"GET", "/index.html", bearer(), 404},
      {"POST", "/ipc/invoke/get_config", bearer(), 404},
      {"GET", "/ipc/events", bearer(), 404},
      {"GET", "/metrics/", bearer(), 404},
      {"GET", "/Metrics", bearer(), 404},
      {"POST", "/metrics", bearer(), 405},
      {"DELETE", "/metrics", bearer(), 405},
  };
  for (const auto& c : cases) {
    auto reply = get(c.target, c.headers, c.method);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(reply.body.find("text 1"), std::string::npos) << c.method << " " << c.target;
    if (c.status == 401) {
      EXPECT_EQ(reply.headers["www-authenticate"], "Bearer realm=\"tallowmere metrics\"");
    }
  }
  EXPECT_EQ(renders, 0);
}

// Sends `bytes` on a fresh connection and reads until the listener closes it.
std::string exchange(std::uint16_t port, const std::string& bytes) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), port});
  boost::system::error_code ec;
  asio::write(socket, asio::buffer(bytes), ec);
  std::string raw;
  asio::read(socket, asio::dynamic_buffer(raw), ec);
  return raw;
}

TEST_F(MetricsPort, MalformedLargeAndBodiedRequestsAreCutOff) {
  start();
  const auto port = listener->port();
  EXPECT_TRUE(exchange(port, "NONSENSE\r\n\r\n").starts_with("HTTP/1.1 400")) << exchange(port, "NONSENSE\r\n\r\n");
  const std::string long_head = "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Filler: " + std::string(9000, 'a') + "\r\n\r\n";
  EXPECT_TRUE(exchange(port, long_head).starts_with("HTTP/1.1 431"));
  const std::string bodied = "GET /metrics HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + std::string(kToken) +
                             "\r\nContent-Length: 5\r\n\r\nhello";
  EXPECT_TRUE(exchange(port, bodied).starts_with("HTTP/1.1 413"));
  EXPECT_EQ(renders, 0);
}

TEST_F(MetricsPort, SlowHeadsAreCutAndConnectionsBounded) {
  MetricsListenerOptions options;
  options.head_timeout = 300ms;
  options.max_connections = 2;
  start(std::move(options));
  const auto port = listener->port();
  // Two connections that never finish their heads hold every place...
  asio::io_context io;
  std::vector<tcp::socket> idle;
  for (int i = 0; i < 2; ++i) {
    idle.emplace_back(io);
    idle.back().connect({asio::ip::address_v4::loopback(), port});
    asio::write(idle.back(), asio::buffer(std::string("GET /metrics HTTP/1.1\r\n")));
  }
  // ...so the holder's request waits in the system's queue until their time is up, then is served.
  EXPECT_EQ(get("/metrics", bearer()).status, 200);
  for (auto& socket : idle) {
    std::string rest;
    boost::system::error_code ec;
    asio::read(socket, asio::dynamic_buffer(rest), ec);
    EXPECT_EQ(ec, asio::error::eof) << "a slow head was not cut off";
    EXPECT_EQ(rest, "");
  }
}

TEST_F(MetricsPort, ServesOverTlsFromACertificateAndKey) {
  test::ScratchDir dir;
  const auto cert = dir.path() / "cert.pem";
  const auto key = dir.path() / "key.pem";
  const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                           "subjectAltName=IP:127.0.0.1 -keyout '" + key.string() + "' -out '" + cert.string() +
                           "' 2>/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  MetricsListenerOptions options;
  options.tls_cert_file = cert.string();
  options.tls_key_file = key.string();
  start(std::move(options));
  EXPECT_TRUE(listener->uses_tls());

  const auto out = dir.path() / "out";
  const auto url = "https://127.0.0.1:" + std::to_string(listener->port()) + "/metrics";
  const std::string curl = "curl -sS --max-time 20 --cacert '" + cert.string() + "' -H 'Authorization: Bearer " +
                           std::string(kToken) + "' -o '" + out.string() + "' -w '%{http_code}' " + url;
  std::FILE* pipe = ::popen(curl.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char status[8] = {};
  const auto got = std::fread(status, 1, sizeof(status) - 1, pipe);
  ::pclose(pipe);
  EXPECT_EQ(std::string(status, got), "200");
  EXPECT_EQ(test::read_text(out), "text 1\n");
  // Plain HTTP on the TLS port gets no metrics.
  EXPECT_EQ(exchange(listener->port(), "GET /metrics HTTP/1.1\r\nAuthorization: Bearer " + std::string(kToken) +
                                           "\r\n\r\n").find("text 1"),
            std::string::npos);
}

TEST(MetricsListenerStart, TlsNeedsBothFilesThatWork) {
  test::ScratchDir dir;
  test::write_text(dir.path() / "junk.pem", "not a certificate");
  const std::vector<std::pair<std::string, std::string>> cases{
      {(dir.path() / "junk.pem").string(), ""},
      {"", (dir.path() / "junk.pem").string()},
      {(dir.path() / "junk.pem").string(), (dir.path() / "junk.pem").string()},
      {(dir.path() / "missing.pem").string(), (dir.path() / "missing.pem").string()},
  };
  for (const auto& [cert, key] : cases) {
    MetricsListenerOptions options;
    options.listen = *parse_listen_address("127.0.0.1:0");
    options.token = kToken;
    options.render = [](ExpositionFormat) { return std::string(); };
    options.tls_cert_file = cert;
    options.tls_key_file = key;
    MetricsListener listener(std::move(options));
    EXPECT_FALSE(listener.start()) << cert << " / " << key;
  }
}

}  // namespace
}  // namespace tallowmere::metrics
