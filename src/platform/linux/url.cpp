#include "platform/url.h"

#include <curl/curl.h>

#include <memory>

namespace tallowmere {
namespace {

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// One part of a parsed address; empty when the address has none.
std::string part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string copy(text);
  curl_free(text);
  return copy;
}

bool spells_scheme_and_authority(std::string_view text, std::string_view scheme) {
  // The parser lowers the scheme's case; the text may not have.
  if (text.size() <= scheme.size() + 3) return false;
  const auto rest = text.substr(scheme.size());
  return rest.starts_with("://") && rest[3] != '/' && rest[3] != '\\';
}

std::unexpected<std::string> refused(std::string_view why) {
  return std::unexpected("not an http or https address with a host: " + std::string(why));
}

}  // namespace

std::expected<WebAddress, std::string> parse_web_address(std::string_view text) {
  // The parser reads a C string: a NUL would hide everything after it from the check.
  if (text.find('\0') != std::string_view::npos) return refused("contains U+0000");
  CurlUrl url(curl_url(), curl_url_cleanup);
  if (!url) return refused("URL parser could not start");
  const std::string owned(text);
  // No flags: an unknown or missing scheme is an error, never guessed as http.
  if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0); code != CURLUE_OK) {
    return refused(curl_url_strerror(code));
  }

  WebAddress address;
  address.scheme = part(url.get(), CURLUPART_SCHEME);
  if (address.scheme != "http" && address.scheme != "https") return refused("scheme is not http or https");
  if (!spells_scheme_and_authority(owned, address.scheme)) return refused("\"//\" and the host must follow the scheme");
  address.host = part(url.get(), CURLUPART_HOST);
  if (address.host.empty()) return refused("no host");
  address.has_user_info = !part(url.get(), CURLUPART_USER).empty() || !part(url.get(), CURLUPART_PASSWORD).empty() ||
                          !part(url.get(), CURLUPART_OPTIONS).empty();
  address.url = part(url.get(), CURLUPART_URL);
  return address;
}

}  // namespace tallowmere
