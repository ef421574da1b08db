// Where a cleaning rule of the user's own may point.
#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "platform/platform.h"
#include "platform/win/file_info.h"
#include "platform/win/handles.h"
#include "platform/win/wide.h"

namespace tallowmere::platform {
namespace {

std::wstring lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
  return text;
}

bool is_in(const std::wstring& folder, const std::wstring& tree) {
  if (tree.empty()) return false;
  return folder == tree || (folder.starts_with(tree) && folder.size() > tree.size() && folder[tree.size()] == L'\\');
}

}  // namespace

bool is_own_folder(const std::string& real_folder) {
  const OwnedHandle folder = own(::CreateFileW(system_path(real_folder).c_str(), READ_CONTROL, kShareAll, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return is_open(folder) && owned_by_current_user(native(folder));
}

bool is_system_folder(const std::string& real_folder) {
  const std::wstring folder = lower(to_wide(real_folder));
  // A drive's root, and the folders of Windows and of installed programs.
  if (folder.size() <= 3) return true;
  for (const char* name : {"WINDIR", "ProgramFiles", "ProgramFiles(x86)", "ProgramData", "ProgramW6432"}) {
    const auto value = env(name);
    if (value && is_in(folder, lower(to_wide(*value)))) return true;
  }
  // The folder of all users' homes (C:\Users) itself.
  const auto home = home_dir();
  return home && folder == lower(home->parent_path().wstring());
}

}  // namespace tallowmere::platform
