#pragma once
// One JSON POST per call (libcurl here, WinHTTP on Windows), for webhooks: a
// fresh client each time, a time limit for the whole exchange, a few redirects.
// The response body is never read.

#include <chrono>
#include <expected>
#include <string>

namespace tallowmere {

struct HttpPostLimits {
  std::chrono::milliseconds total{10'000};    // connection, sending, waiting for the response head
  std::chrono::milliseconds connect{30'000};  // the connection phase alone
  long max_redirects = 5;
};

// Success for a status below 400, with that status (0 in the one case where the
// client does not tell it). Failure: "HTTP <status>" for 400 and above,
// otherwise the client's description (an address that parse_web_address
// refuses, name resolution, connection, TLS, time-out). Redirects are followed
// only to http and https addresses.
std::expected<int, std::string> http_post_json(const std::string& url, const std::string& json,
                                               const HttpPostLimits& limits = {});

}  // namespace tallowmere
