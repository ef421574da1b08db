#include "app/server/invoke.h"

#include "log/log.h"
#include "util/threads.h"

namespace tallowmere::server {

Response invoke(const Dispatcher& dispatcher, std::string_view encoded_name, const Request& req) {
  const auto version = req.version();
  const auto name = percent_decode(encoded_name);
  if (!name) return error_response(http::status::bad_request, version, "bad command name");

  CommandReply reply;
  try {
    // An empty body goes through as it is; the router reads it as {}.
    reply = dispatcher(*name, req.body());
  } catch (...) {
    log::warn(log::kHost, "command {} threw: {}", *name, current_exception_text());
    return error_response(http::status::internal_server_error, version, "internal error");
  }

  http::status status = http::status::ok;
  switch (reply.status) {
    case ReplyStatus::ok: status = http::status::ok; break;
    case ReplyStatus::failed:
    case ReplyStatus::invalid_args: status = http::status::bad_request; break;
    case ReplyStatus::unknown_command: status = http::status::not_found; break;
  }
  return json_response(status, version, dump_compact(reply.value));
}

}  // namespace tallowmere::server
