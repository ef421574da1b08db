#pragma once
// The view shows the page and nothing else: navigations, responses and new
// windows outside tallowmere://app/ are refused, downloads are cancelled and
// nothing can be dropped onto it. A link the user clicks to the official site
// opens in the system browser, as the page's own open_url does.

#include <webkit2/webkit2.h>

namespace tallowmere::desktop {

// Window thread; before the page loads.
void confine_to_page(WebKitWebView* view);

}  // namespace tallowmere::desktop
