#pragma once
// The page's own origin inside the window: tallowmere://app/ serves the files
// compiled into the binary, so no port is opened and no token is needed.

#include <webkit2/webkit2.h>

namespace tallowmere::desktop {

inline constexpr const char* kPageScheme = "tallowmere";
inline constexpr const char* kPageUrl = "tallowmere://app/";

// Whether `uri` (null allowed) is one of the page's own addresses: the one place that decides what
// the view may show and who may talk to the bridge.
bool is_page_address(const char* uri);

// Registers the scheme on `context` (once, before any page loads).
void register_page_scheme(WebKitWebContext* context);

}  // namespace tallowmere::desktop
