#pragma once
// Who may talk to the host: every request must name our host (no DNS
// rebinding), carry the per-run token (cookie or header) and, for a POST,
// come from our own origin. The token link hands out the cookie.

#include <cstdint>
#include <optional>
#include <string>

#include "app/server/messages.h"

namespace tallowmere::server {

class Gate {
 public:
  Gate(std::string token, std::uint16_t port);

  // The reply that ends the request here (a refusal, or the redirect that
  // hands out the cookie), or nullopt for a token holder's request.
  std::optional<Response> check(const Request& req) const;

 private:
  bool holds_token(const Request& req) const;

  std::string token_;
  std::string host_by_ip_;    // "127.0.0.1:PORT"
  std::string host_by_name_;  // "localhost:PORT"
  std::string cookie_name_;   // "tm_token_PORT": browsers do not separate cookies of 127.0.0.1 by port
};

}  // namespace tallowmere::server
