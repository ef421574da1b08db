// The user's folders as the shell's known folders name them (a redirected
// Documents or Downloads is found where the user put it).
#include <windows.h>

// The known folders' identifiers are defined here rather than taken from a library.
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/platform.h"
#include "platform/win/wide.h"

namespace tallowmere::platform {
namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path);
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(result) && path != nullptr && *path != L'\0') folder = std::filesystem::path(path);
  ::CoTaskMemFree(path);  // owed even when the call failed
  return folder;
}

bool is_folder(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  if (auto profile = env("USERPROFILE"); profile && !profile->empty()) return std::filesystem::path(to_wide(*profile));
  return known_folder(FOLDERID_Profile);
}

std::optional<std::filesystem::path> roaming_app_data_dir() { return known_folder(FOLDERID_RoamingAppData); }

std::optional<std::filesystem::path> local_app_data_dir() { return known_folder(FOLDERID_LocalAppData); }

std::optional<std::filesystem::path> download_dir() {
  if (auto downloads = known_folder(FOLDERID_Downloads); downloads && is_folder(*downloads)) return downloads;
  auto home = home_dir();
  if (home && is_folder(*home / L"Downloads")) return *home / L"Downloads";
  return home;
}

}  // namespace tallowmere::platform
