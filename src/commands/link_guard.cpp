#include "commands/link_guard.h"

#include <string>

namespace tallowmere {

bool is_official_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (!url.starts_with(scheme)) return false;
  auto rest = url.substr(scheme.size());
  auto host = rest.substr(0, rest.find_first_of("/?#:"));
  return host == kOfficialHost || host == "www." + std::string(kOfficialHost);
}

}  // namespace tallowmere
