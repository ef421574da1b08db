#pragma once
// The page's compiled-in files as every host serves them: the file for a path,
// its content type with its charset, and the content security policy.

#include <string_view>

#include "app/assets.h"

namespace tallowmere {

// Scripts, styles, images (data: too) and connections only from the page's own origin;
// connections also to the shell's IPC origins.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src 'self' ipc: http://ipc.localhost";

// The file at a decoded path ("/" is the index page); null when there is none.
const EmbeddedFile* find_page_file(std::string_view path);

// By extension; every text type names UTF-8, so the page never depends on a guess.
std::string_view content_type_for(std::string_view path);

}  // namespace tallowmere
