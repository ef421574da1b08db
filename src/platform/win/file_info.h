#pragma once
// One place for asking what a file is, through a handle that holds it: its
// identity, its kind (a reparse point is looked at, never followed), its last
// change and its owner.
#include <windows.h>

#include <cstdint>
#include <expected>
#include <string>

#include "platform/folder_handle.h"
#include "platform/owned_handle.h"

namespace tallowmere::platform {

inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ERROR_STOPPED_ON_SYMLINK, which MinGW's headers lack: a link met where a folder
// was to be passed. A file met there gives ERROR_DIRECTORY.
inline constexpr DWORD kStoppedOnLink = 681;

// Opens `path` itself, file or folder: a link, junction or other reparse point
// is opened, not followed. No handle on failure, with the error in GetLastError.
OwnedHandle open_entry(const std::wstring& path, DWORD access, DWORD share = kShareAll);

struct HandleFacts {
  FileIdentity identity;
  DWORD attributes = 0;
  std::int64_t last_change = 0;  // seconds since 1970: the later of the content's and the record's change
};

// The error is the system's code.
std::expected<HandleFacts, DWORD> facts_of(HANDLE handle);

// Folder, link (a reparse point that stands for another name: symbolic link,
// junction, mount point), a folder with any other reparse point (other), or a file.
FileType type_of(DWORD attributes, DWORD reparse_tag);

// Whether the file of `handle` (opened with READ_CONTROL) is owned by the current
// user: the user, or the token's default owner, which is the Administrators group
// for what an elevated administrator creates.
bool owned_by_current_user(HANDLE handle);

// The current user's security identifier as text ("S-1-5-21-…"); empty when unknown.
std::wstring current_user_sid();

}  // namespace tallowmere::platform
