#include "app/desktop/gtk/view_policy.h"

#include <string>

#include "app/desktop/gtk/page_scheme.h"
#include "commands/link_guard.h"
#include "log/log.h"
#include "platform/platform.h"

namespace tallowmere::desktop {
namespace {

// What the user clicked goes where the page's open_url would send it; nothing else leaves the window.
void open_clicked_link(WebKitNavigationAction* action, const char* uri) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return;
  if (!webkit_navigation_action_is_user_gesture(action) || !is_official_url(uri)) return;
  if (auto opened = platform::open_url(uri); !opened)
    log::warn(log::kHost, "cannot open {} in the browser: {}", uri, opened.error());
}

gboolean decide_navigation(WebKitNavigationPolicyDecision* decision, bool new_window) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // One window: even the page's own address never opens a second one.
  if (!new_window && is_page_address(uri)) {
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
  }
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  log::warn(log::kHost, "{} refused: {}", new_window ? "new window" : "navigation", uri != nullptr ? uri : "");
  if (uri != nullptr) open_clicked_link(action, uri);
  return TRUE;
}

gboolean decide_response(WebKitResponsePolicyDecision* decision) {
  const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(decision));
  // What the view cannot show would become a download.
  if (is_page_address(uri) && webkit_response_policy_decision_is_mime_type_supported(decision)) {
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
  }
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  log::warn(log::kHost, "response refused: {}", uri != nullptr ? uri : "");
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return decide_navigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision), false);
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      return decide_navigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision), true);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  // A kind of decision this code does not know is refused as well.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The page saves through the native dialog; it never downloads.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  log::warn(log::kHost, "download cancelled: {}", uri != nullptr ? uri : "");
  webkit_download_cancel(download);
}

}  // namespace

void confine_to_page(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(&on_create), nullptr);
  g_signal_connect(webkit_web_view_get_context(view), "download-started", G_CALLBACK(&on_download_started), nullptr);
  // WebKit makes the view a drop target for files, links and text; a dropped file would be loaded as a page.
  gtk_drag_dest_unset(GTK_WIDGET(view));
}

}  // namespace tallowmere::desktop
