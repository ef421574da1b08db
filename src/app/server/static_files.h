#pragma once
// The page's own files, compiled into the binary.

#include <span>
#include <string_view>

#include "app/assets.h"
#include "app/server/messages.h"

namespace tallowmere::server {

// GET or HEAD of `path` (still percent-encoded; "/" is the index page).
Response static_file(const Request& req, std::string_view path, std::span<const EmbeddedFile> files);

}  // namespace tallowmere::server
