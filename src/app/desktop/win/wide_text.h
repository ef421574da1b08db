#pragma once
// The program's UTF-8 text as the wide Windows calls take it, and back.

#include <string>
#include <string_view>

namespace tallowmere::desktop {

std::wstring wide_text(std::string_view text);
std::string utf8_text(std::wstring_view text);

}  // namespace tallowmere::desktop
