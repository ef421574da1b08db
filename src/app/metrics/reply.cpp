#include "app/metrics/reply.h"

#include "app/metrics/access.h"

namespace tallowmere::metrics {

using server::bv;
using server::sv;
namespace http = server::http;

server::Response plain_reply(http::status status, unsigned version, std::string_view text) {
  server::Response res{status, version};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.body() = std::string(text) + "\n";
  res.prepare_payload();
  return res;
}

server::Response metrics_reply(const server::Request& req, std::string_view token, const Renderer& render) {
  const auto given = bearer_token(sv(req[http::field::authorization]));
  if (!given || !same_secret(*given, token)) {
    auto res = plain_reply(http::status::unauthorized, req.version(), "unauthorized");
    res.set(http::field::www_authenticate, "Bearer realm=\"tallowmere metrics\"");
    return res;
  }
  if (server::target_path(req) != kMetricsPath) return plain_reply(http::status::not_found, req.version(), "not found");
  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    auto res = plain_reply(http::status::method_not_allowed, req.version(), "method not allowed");
    res.set(http::field::allow, "GET, HEAD");
    return res;
  }
  const auto format = format_for_accept(sv(req[http::field::accept]));
  server::Response res{http::status::ok, req.version()};
  res.set(http::field::content_type, bv(content_type_of(format)));
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.body() = render(format);
  res.prepare_payload();
  if (req.method() == http::verb::head) res.body().clear();  // the length stays that of the GET
  return res;
}

}  // namespace tallowmere::metrics
