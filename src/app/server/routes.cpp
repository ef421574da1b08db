#include "app/server/routes.h"

#include "app/server/static_files.h"

namespace tallowmere::server {

Route route_of(const Request& req) {
  const auto path = target_path(req);
  if (path.starts_with(kInvokePrefix) && req.method() == http::verb::post) return Route::command;
  if (path == kEventsPath && req.method() == http::verb::get) return Route::event_stream;
  return Route::immediate;
}

std::string_view encoded_command_name(const Request& req) { return target_path(req).substr(kInvokePrefix.size()); }

Response immediate_reply(const Request& req, std::span<const EmbeddedFile> files) {
  const auto path = target_path(req);
  const auto version = req.version();
  if (path.starts_with(kInvokePrefix)) return method_not_allowed(version, "POST");
  if (path == kEventsPath) return method_not_allowed(version, "GET");
  if (path == "/ipc" || path.starts_with("/ipc/")) return error_response(http::status::not_found, version, "not found");
  return static_file(req, path, files);
}

}  // namespace tallowmere::server
