/*
 * Recognises a bare drive such as "c:" and gives the root form that the volume calls need. Any
 * other path goes through system_path and ends with exactly one backslash.
 */
#include "platform/win/drive_root.h"

#include <cwctype>

#include "platform/win/wide.h"

namespace tallowmere::platform {

std::optional<std::wstring> drive_root(std::string_view path) {
  const bool letter = !path.empty() && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (!letter || path.size() < 2 || path[1] != ':') return std::nullopt;
  // Anything longer, such as "C:\x", or "C:x" with no separator, is not a bare drive.
  if (path.size() > 3 || (path.size() == 3 && path[2] != '\\' && path[2] != '/')) return std::nullopt;
  return std::wstring{static_cast<wchar_t>(std::towupper(static_cast<wint_t>(path[0]))), L':', L'\\'};
}

std::wstring volume_query_path(std::string_view path) {
  if (auto root = drive_root(path)) return *root;
  std::wstring wide = system_path(path);
  if (!wide.empty() && wide.back() != L'\\') wide += L'\\';
  return wide;
}

}  // namespace tallowmere::platform
