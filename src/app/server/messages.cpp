#include "app/server/messages.h"

#include "app/page_files.h"
#include "util/json.h"

namespace tallowmere::server {
namespace {

constexpr std::string_view kJsonType = "application/json; charset=utf-8";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex_digit(text[i + 1]);
    const int lo = hex_digit(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string_view target_path(const Request& req) {
  const auto target = sv(req.target());
  return target.substr(0, target.find('?'));
}

Response base_response(http::status status, unsigned version) {
  Response res{status, version};
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set(http::field::x_frame_options, "DENY");
  res.set("Content-Security-Policy", bv(kContentSecurityPolicy));
  return res;
}

Response json_response(http::status status, unsigned version, std::string body) {
  auto res = base_response(status, version);
  res.set(http::field::content_type, bv(kJsonType));
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

Response error_response(http::status status, unsigned version, std::string_view text) {
  return json_response(status, version, dump_compact(Json(std::string(text))));
}

Response method_not_allowed(unsigned version, std::string_view allow) {
  auto res = error_response(http::status::method_not_allowed, version, "method not allowed");
  res.set(http::field::allow, bv(allow));
  return res;
}

}  // namespace tallowmere::server
