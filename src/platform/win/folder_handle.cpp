// A folder held through a handle opened without delete sharing: while it is
// open the folder can be neither renamed nor deleted, and NTFS refuses to
// rename a folder while anything inside it is open, so its path keeps naming
// it. Entries are looked at through that path, one name deep, never through a
// link. Each component is opened on the way without following a reparse point.
#include "platform/folder_handle.h"

#include <windows.h>

#include "platform/win/drive_root.h"
#include "platform/win/file_info.h"
#include "platform/win/folder_path.h"
#include "platform/win/handles.h"
#include "platform/win/wide.h"
#include "util/path.h"

namespace tallowmere::platform {
namespace {

constexpr DWORD kPinned = FILE_SHARE_READ | FILE_SHARE_WRITE;  // no FILE_SHARE_DELETE

// One name inside a folder: no separator, no stream (":"), no NUL, not "." or "..".
bool is_one_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

}  // namespace

std::expected<FolderHandle, int> FolderHandle::open(const std::string& path) {
  const std::string written = with_separator(path, '/', '\\');
  const std::vector<std::string_view> parts = split_components(written, '\\');
  const auto root = parts.empty() ? std::nullopt : drive_root(parts.front());
  if (!root || parts.size() < 2) return std::unexpected(static_cast<int>(ERROR_INVALID_NAME));
  // Every name is checked below, so the path is taken as it is: no length limit,
  // and a name such as "con" or "a." names the entry, not a device or "a".
  std::wstring current = L"\\\\?\\" + *root;
  OwnedHandle held = open_entry(current, FILE_READ_ATTRIBUTES, kPinned);
  if (!is_open(held)) return std::unexpected(static_cast<int>(::GetLastError()));
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    if (!is_one_name(parts[i])) return std::unexpected(static_cast<int>(ERROR_INVALID_NAME));
    current = join_wide(current, to_wide(parts[i]));
    // The parent stays held until its child is: neither can be swapped in between.
    OwnedHandle next = open_entry(current, FILE_READ_ATTRIBUTES, kPinned);
    if (!is_open(next)) return std::unexpected(static_cast<int>(::GetLastError()));
    held = std::move(next);
    auto facts = facts_of(native(held));
    if (!facts) return std::unexpected(static_cast<int>(facts.error()));
    if (facts->identity.type == FileType::link) return std::unexpected(static_cast<int>(kStoppedOnLink));
    if (facts->identity.type != FileType::directory) return std::unexpected(static_cast<int>(ERROR_DIRECTORY));
  }
  auto facts = facts_of(native(held));
  if (!facts) return std::unexpected(static_cast<int>(facts.error()));
  return FolderHandle(held.release(), facts->identity);
}

std::expected<FileIdentity, int> FolderHandle::entry(std::string_view name) const {
  if (!is_one_name(name)) return std::unexpected(static_cast<int>(ERROR_INVALID_NAME));
  const auto folder = final_path(native(handle_));
  if (!folder) return std::unexpected(static_cast<int>(::GetLastError()));
  const OwnedHandle opened = open_entry(join_wide(*folder, to_wide(name)), FILE_READ_ATTRIBUTES);
  if (!is_open(opened)) return std::unexpected(static_cast<int>(::GetLastError()));
  auto facts = facts_of(native(opened));
  if (!facts) return std::unexpected(static_cast<int>(facts.error()));
  return facts->identity;
}

std::optional<std::string> real_path(const std::string& folder) {
  // Opened following every link on the way, then named as the system reaches it.
  const OwnedHandle opened = own(::CreateFileW(system_path(folder).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!is_open(opened)) return std::nullopt;
  const auto path = final_path(native(opened));
  if (!path) return std::nullopt;
  return from_wide(without_long_prefix(*path));
}

}  // namespace tallowmere::platform
