#pragma once
// What a token holder's request asks for: a command, the event stream, or
// something answered at once (the page's files, or why not).

#include <span>
#include <string_view>

#include "app/assets.h"
#include "app/server/messages.h"

namespace tallowmere::server {

inline constexpr std::string_view kInvokePrefix = "/ipc/invoke/";
inline constexpr std::string_view kEventsPath = "/ipc/events";

enum class Route { command, event_stream, immediate };

Route route_of(const Request& req);

// The command's name as the page wrote it (still percent-encoded); only for Route::command.
std::string_view encoded_command_name(const Request& req);

// The reply to a Route::immediate request.
Response immediate_reply(const Request& req, std::span<const EmbeddedFile> files);

}  // namespace tallowmere::server
