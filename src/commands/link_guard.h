#pragma once

#include <string_view>

namespace tallowmere {

// The official website; the only site open_url will show.
inline constexpr std::string_view kOfficialHost = "tallowmere.app";

// https:// followed by exactly the official host or www. and it; what follows
// the host part (path, query, fragment, port) is not examined.
bool is_official_url(std::string_view url);

}  // namespace tallowmere
