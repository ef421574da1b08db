#pragma once
// The metrics port answers one thing: GET (or HEAD) /metrics from the token's
// holder. Everything else is refused without a hint of what else runs here.

#include <functional>
#include <string>
#include <string_view>

#include "app/metrics/exposition.h"
#include "app/server/messages.h"

namespace tallowmere::metrics {

inline constexpr std::string_view kMetricsPath = "/metrics";

using Renderer = std::function<std::string(ExpositionFormat)>;

// 401 without the token, 404 for any other path, 405 for any other method,
// else 200 with the rendered families. `render` runs only for the holder.
server::Response metrics_reply(const server::Request& req, std::string_view token, const Renderer& render);

// A short plain-text refusal (400, 413 and the like).
server::Response plain_reply(server::http::status status, unsigned version, std::string_view text);

}  // namespace tallowmere::metrics
