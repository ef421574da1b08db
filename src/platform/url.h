#pragma once
// Web addresses from outside (settings, the page), parsed exactly as written
// (libcurl's URL API here; a strict RFC 3986 reader on Windows, where libcurl
// is missing): no scheme is guessed and no missing part filled in, so what is
// checked is what gets posted or opened.

#include <expected>
#include <string>
#include <string_view>

namespace tallowmere {

struct WebAddress {
  std::string url;             // the whole address as the parser writes it back
  std::string scheme;          // "http" or "https"
  std::string host;            // percent-decoded, case kept
  bool has_user_info = false;  // user name, password or login options before an '@'
};

// An absolute http or https address with a host, its scheme followed by "//"
// and the host (so "127.0.0.1:80/x", "http:/x" and "http:///x" are refused).
// The error names what is wrong.
std::expected<WebAddress, std::string> parse_web_address(std::string_view text);

}  // namespace tallowmere
