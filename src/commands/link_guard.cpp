#include "commands/link_guard.h"

#include <string>

#include "platform/url.h"

namespace tallowmere {
namespace {

bool is_official_host(std::string_view host) {
  return host == kOfficialHost || host == "www." + std::string(kOfficialHost);
}

}  // namespace

bool is_official_url(std::string_view url) {
  // The text as written: "https://", then exactly the host up to the first / ? # or :.
  constexpr std::string_view scheme = "https://";
  if (!url.starts_with(scheme)) return false;
  const auto rest = url.substr(scheme.size());
  if (!is_official_host(rest.substr(0, rest.find_first_of("/?#:")))) return false;
  // And the address as a parser sees it, so that "host:pw@elsewhere" cannot pass for the host and a port.
  const auto parsed = parse_web_address(url);
  return parsed && !parsed->has_user_info && is_official_host(parsed->host);
}

}  // namespace tallowmere
