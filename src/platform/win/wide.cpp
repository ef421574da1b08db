#include "platform/win/wide.h"

#include <windows.h>

#include <cstdint>

#include "util/utf16.h"

namespace tallowmere::platform {
namespace {

bool is_high_surrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool is_drive_absolute(std::wstring_view path) {
  return path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
         path[1] == L':' && path[2] == L'\\';
}

// A drive path whose every part is a name: no "." or ".." and no empty part in
// the middle, so taken as it is it names what the plain form would.
bool is_plain_drive_path(std::wstring_view path) {
  if (!is_drive_absolute(path)) return false;
  for (std::size_t start = 3; start < path.size();) {
    std::size_t end = path.find(L'\\', start);
    if (end == std::wstring_view::npos) end = path.size();
    const std::wstring_view part = path.substr(start, end - start);
    if (part.empty() || part == L"." || part == L"..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  // Without MB_ERR_INVALID_CHARS the system puts U+FFFD for what is not UTF-8.
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string from_wide(std::wstring_view text) {
  // wchar_t is one little-endian UTF-16 unit here, as the converter reads it.
  return utf16le_to_utf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool is_valid_utf16(std::wstring_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      ++i;
    } else if (is_high_surrogate(text[i]) || is_low_surrogate(text[i])) {
      return false;
    }
  }
  return true;
}

std::wstring system_path(std::string_view path) {
  std::wstring wide = to_wide(path);
  for (wchar_t& unit : wide)
    if (unit == L'/') unit = L'\\';
  // The plain form drops a name's trailing dots and spaces (a folder "a." found
  // by a listing would open as "a", or not at all) and stops at MAX_PATH; the
  // prefixed one takes the path as it is, up to 32,767 units. So a drive path
  // gets it whenever taking it as it is names the same thing, and a long one always.
  if (is_plain_drive_path(wide) || (wide.size() >= MAX_PATH - 12 && is_drive_absolute(wide)))
    wide.insert(0, L"\\\\?\\");
  return wide;
}

}  // namespace tallowmere::platform
