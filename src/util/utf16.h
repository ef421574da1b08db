#pragma once
// UTF-16LE to UTF-8, for names read from NTFS structures.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tallowmere {

// Appends `units` UTF-16LE code units from `bytes` to `out` as UTF-8. A
// surrogate pair becomes its character; only a lone surrogate becomes U+FFFD,
// so a name outside the Basic Multilingual Plane still names the real file.
void append_utf16le_as_utf8(std::string& out, const std::uint8_t* bytes, std::size_t units);

inline std::string utf16le_to_utf8(const std::uint8_t* bytes, std::size_t units) {
  std::string out;
  append_utf16le_as_utf8(out, bytes, units);
  return out;
}

}  // namespace tallowmere
