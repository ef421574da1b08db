#pragma once
// UTF-8 checks for names that come from the file system, which may hold any bytes.

#include <string>
#include <string_view>

namespace tallowmere {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// `text` with every byte that is not part of a well-formed sequence replaced by
// U+FFFD; valid text comes back unchanged.
std::string to_valid_utf8(std::string_view text);

}  // namespace tallowmere
