#pragma once
// The program's UTF-8 text and the UTF-16 that the Windows calls take.

#include <string>
#include <string_view>

namespace tallowmere::platform {

// Bytes that are not well-formed UTF-8 become U+FFFD.
std::wstring to_wide(std::string_view text);

// A surrogate pair becomes its character; only a lone surrogate becomes U+FFFD,
// so a name outside the Basic Multilingual Plane still names the real file.
std::string from_wide(std::wstring_view text);

// Whether `text` holds no lone surrogate (what Windows accepts is not always Unicode).
bool is_valid_utf16(std::wstring_view text);

// A UTF-8 path as the wide calls take it: "/" written as "\", and an absolute
// drive path given the "\\?\" prefix, so that names keep their trailing dots and
// spaces and long paths work, unless it has "." or ".." parts (those are left to
// the plain form, which resolves them; it still gets the prefix when too long).
std::wstring system_path(std::string_view path);

}  // namespace tallowmere::platform
