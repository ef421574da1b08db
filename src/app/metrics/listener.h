#pragma once
// The metrics port: a listener of its own beside the page's host, read-only.
// It answers GET /metrics to the token's holder and refuses everything else.
// Heads have a time limit, requests carry no body, and connections are
// bounded: beyond the limit newcomers wait in the system's queue.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "app/metrics/reply.h"

namespace tallowmere::metrics {

// "ADDR:PORT" with an IPv4 address, "[IPv6]:PORT", or "localhost:PORT".
struct ListenAddress {
  std::string address;  // as the system writes it
  std::uint16_t port = 0;
  bool loopback = false;
};
std::expected<ListenAddress, std::string> parse_listen_address(const std::string& text);

struct MetricsListenerOptions {
  ListenAddress listen;
  std::string token;
  Renderer render;
  // Both set: TLS from these PEM files.
  std::string tls_cert_file;
  std::string tls_key_file;

  std::chrono::milliseconds head_timeout{10'000};  // for each request's head (and the TLS handshake)
  std::chrono::milliseconds idle_timeout{30'000};  // between requests on a kept-alive connection
  std::chrono::milliseconds write_timeout{30'000};
  std::size_t max_connections = 16;
  std::uint32_t max_head_bytes = 8 * 1024;
};

class MetricsListener {
 public:
  explicit MetricsListener(MetricsListenerOptions options);
  ~MetricsListener();  // stops

  MetricsListener(const MetricsListener&) = delete;
  MetricsListener& operator=(const MetricsListener&) = delete;

  // Binds and serves on a thread of its own.
  std::expected<void, std::string> start();
  // Closes the listener and every connection and joins the thread; safe to call twice.
  void stop();
  std::uint16_t port() const;  // the bound port once started
  bool uses_tls() const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallowmere::metrics
