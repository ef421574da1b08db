// Auto-start through the current user's Run key: one value named after the
// product whose data is the quoted path of the executable, no arguments.
#include <windows.h>

#include "platform/platform.h"

namespace tallowmere::platform {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kValueName = L"Tallowmere";

std::unexpected<std::string> failure(LSTATUS status) { return std::unexpected(system_error_text(static_cast<int>(status))); }

}  // namespace

// The registration is a registry value, not a file.
std::optional<std::filesystem::path> autostart_entry_path() { return std::nullopt; }

std::expected<void, std::string> set_autostart(bool enabled, const std::filesystem::path& executable) {
  HKEY key = nullptr;
  const LSTATUS opened = ::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (opened != ERROR_SUCCESS) return failure(opened);
  LSTATUS status = ERROR_SUCCESS;
  if (enabled) {
    // Quoted: the shell splits an unquoted path at its first space.
    const std::wstring command = L"\"" + executable.native() + L"\"";
    status = ::RegSetValueExW(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  } else {
    status = ::RegDeleteValueW(key, kValueName);
    if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;  // nothing was registered
  }
  ::RegCloseKey(key);
  if (status != ERROR_SUCCESS) return failure(status);
  return {};
}

}  // namespace tallowmere::platform
