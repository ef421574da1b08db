// The user's colour choice for applications: HKCU ...\Themes\Personalize,
// value AppsUseLightTheme (0 dark, anything else light). Whatever cannot be
// read as one 32-bit number counts as dark.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/win/personalize_key.h"

namespace tallowmere::platform {

bool system_prefers_light() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kPersonalizeKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  std::vector<BYTE> data(2048);
  DWORD type = 0;
  DWORD size = 0;
  LSTATUS status = ERROR_MORE_DATA;
  while (status == ERROR_MORE_DATA) {
    size = static_cast<DWORD>(data.size());
    status = ::RegQueryValueExW(key, L"AppsUseLightTheme", nullptr, &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) data.resize(std::max<std::size_t>(size, data.size() * 2));
  }
  ::RegCloseKey(key);
  if (status != ERROR_SUCCESS || size != 4 || (type != REG_DWORD && type != REG_DWORD_BIG_ENDIAN)) return false;
  if (type == REG_DWORD_BIG_ENDIAN) std::reverse(data.begin(), data.begin() + 4);
  std::uint32_t value = 0;
  std::memcpy(&value, data.data(), 4);  // now little-endian, as this processor reads it
  return value != 0;
}

}  // namespace tallowmere::platform
