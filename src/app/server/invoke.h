#pragma once
// One command from the page: the decoded name and the body go to the
// dispatcher, its reply comes back as HTTP (200, 400, 404; 500 if it threw).

#include <string_view>

#include "app/server/messages.h"
#include "app/server/server_host.h"

namespace tallowmere::server {

// Runs the command to its end; called on a thread of its own.
Response invoke(const Dispatcher& dispatcher, std::string_view encoded_name, const Request& req);

}  // namespace tallowmere::server
