#pragma once
// The HTTP messages every part of the host builds and reads, and the text
// helpers they share.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace tallowmere::server {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Beast 1.74 speaks boost::string_view.
inline std::string_view sv(boost::beast::string_view s) { return {s.data(), s.size()}; }
inline boost::beast::string_view bv(std::string_view s) { return {s.data(), s.size()}; }

// "%41" → "A"; nullopt for a cut or non-hex escape.
std::optional<std::string> percent_decode(std::string_view text);

// The target without its query.
std::string_view target_path(const Request& req);

// Every reply carries the security headers; the page's own documents need
// them most, and they cost nothing on the others.
Response base_response(http::status status, unsigned version);
Response json_response(http::status status, unsigned version, std::string body);
// The error text as a JSON string.
Response error_response(http::status status, unsigned version, std::string_view text);
Response method_not_allowed(unsigned version, std::string_view allow);

}  // namespace tallowmere::server
