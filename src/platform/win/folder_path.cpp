/*
 * Asks the system for the path a handle names, grows the buffer to the size reported and tries
 * again, and strips or joins path parts.
 */
#include "platform/win/folder_path.h"

namespace tallowmere::platform {

std::optional<std::wstring> final_path(HANDLE handle) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::nullopt;
    // A length that fits excludes the terminator; one that doesn't includes it: a 300-character
    // path first answers 301, then 300 < 301.
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(length);  // the size needed, terminator included
  }
  return std::nullopt;
}

std::wstring without_long_prefix(const std::wstring& path) {
  // The UNC form is tested first, or "\\?\UNC\s\x" would become "UNC\s\x".
  if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
  if (path.starts_with(L"\\\\?\\")) return path.substr(4);
  return path;
}

std::wstring join_wide(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty() || folder.back() == L'\\') return folder + name;
  return folder + L'\\' + name;
}

}  // namespace tallowmere::platform
