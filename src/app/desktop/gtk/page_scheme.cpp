#include "app/desktop/gtk/page_scheme.h"

#include <string>

#include "app/page_files.h"

namespace tallowmere::desktop {
namespace {

void fail(WebKitURISchemeRequest* request, const char* why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  // Only our one host; the path arrives decoded.
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_page_address(uri)) return fail(request, "unknown page host");
  const char* path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedFile* file = find_page_file(path != nullptr && *path != '\0' ? path : "/");
  if (file == nullptr) return fail(request, "not found");

  // The bytes live as long as the program: no copy.
  GInputStream* stream = g_memory_input_stream_new_from_data(file->bytes.data(),
                                                              static_cast<gssize>(file->bytes.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->bytes.size()));
  const std::string type(content_type_for(file->path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

bool is_page_address(const char* uri) { return uri != nullptr && g_str_has_prefix(uri, kPageUrl); }

void register_page_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kPageScheme, &serve, nullptr, nullptr);
  // A secure, CORS-enabled origin of its own: module scripts and fetch work as on https.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace tallowmere::desktop
