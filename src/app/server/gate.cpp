#include "app/server/gate.h"

namespace tallowmere::server {
namespace {

// Runs over the whole expected token whatever the input, so the time taken
// says nothing about how many leading characters were right.
bool same_token(std::string_view expected, std::string_view given) {
  unsigned diff = expected.size() == given.size() ? 0u : 1u;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const char g = i < given.size() ? given[i] : '\0';
    diff |= static_cast<unsigned char>(expected[i] ^ g);
  }
  return diff == 0;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::string> query_param(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    const auto eq = pair.find('=');
    if (pair.substr(0, eq) != key) continue;
    return percent_decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
  }
  return std::nullopt;
}

// "a=1; b=2": true when a cookie called `name` holds `token`.
bool cookie_holds(std::string_view header, std::string_view name, std::string_view token) {
  bool found = false;
  while (!header.empty()) {
    const auto semi = header.find(';');
    const auto pair = trim(header.substr(0, semi));
    header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos || trim(pair.substr(0, eq)) != name) continue;
    auto value = trim(pair.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    found = same_token(token, value) || found;
  }
  return found;
}

}  // namespace

Gate::Gate(std::string token, std::uint16_t port)
    : token_(std::move(token)),
      host_by_ip_("127.0.0.1:" + std::to_string(port)),
      host_by_name_("localhost:" + std::to_string(port)),
      cookie_name_("tm_token_" + std::to_string(port)) {}

std::optional<Response> Gate::check(const Request& req) const {
  const auto version = req.version();
  const auto forbidden = [version] { return error_response(http::status::forbidden, version, "forbidden"); };

  // A page on another site that resolves its own name to 127.0.0.1 still
  // sends its own name here.
  if (req.count(http::field::host) != 1) return forbidden();
  const auto host = sv(req[http::field::host]);
  if (host != host_by_ip_ && host != host_by_name_) return forbidden();

  if (req.method() == http::verb::post) {
    const std::string own_origin = "http://" + std::string(host);
    const auto [begin, end] = req.equal_range(http::field::origin);
    for (auto it = begin; it != end; ++it)
      if (sv(it->value()) != own_origin) return forbidden();
  }

  const auto target = sv(req.target());
  const auto question = target.find('?');
  if (req.method() == http::verb::get && target.substr(0, question) == "/" && question != std::string_view::npos) {
    if (const auto given = query_param(target.substr(question + 1), "token")) {
      if (!same_token(token_, *given)) return forbidden();
      // The token leaves the address bar; from here on the cookie carries it.
      auto res = base_response(http::status::found, version);
      res.set(http::field::location, "/");
      res.set(http::field::set_cookie, cookie_name_ + "=" + token_ + "; HttpOnly; SameSite=Strict; Path=/");
      res.prepare_payload();
      return res;
    }
  }

  if (!holds_token(req)) return forbidden();
  return std::nullopt;
}

bool Gate::holds_token(const Request& req) const {
  bool held = false;
  const auto [header_begin, header_end] = req.equal_range("X-Tallowmere-Token");
  for (auto it = header_begin; it != header_end; ++it) held = same_token(token_, trim(sv(it->value()))) || held;
  const auto [cookie_begin, cookie_end] = req.equal_range(http::field::cookie);
  for (auto it = cookie_begin; it != cookie_end; ++it) held = cookie_holds(sv(it->value()), cookie_name_, token_) || held;
  return held;
}

}  // namespace tallowmere::server
