#pragma once

#include <string_view>

namespace tallowmere {

// The official website; the only site open_url will show.
inline constexpr std::string_view kOfficialHost = "tallowmere.app";

// https:// followed by exactly the official host or www. and it, and an
// address that parses (parse_web_address) to that host without user
// information; path, query, fragment and port may be anything that parses.
bool is_official_url(std::string_view url);

}  // namespace tallowmere
