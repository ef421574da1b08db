/*
 * Writes files by replacing them whole, holds lock files, and checks or makes folders of the
 * current user's own. replace_file writes a flushed temporary beside the target through
 * write_temporary, then renames it over the target in one write-through move; if anything fails,
 * the temporary is deleted. FileLock keeps an exclusive lock on a whole lock file for as long as
 * its handle lives. The folder functions open the folder itself without following links, and judge
 * its kind and owner through that same handle.
 */
#include "platform/files.h"

#include <windows.h>

#include <aclapi.h>
#include <fmt/format.h>

#include <utility>

#include "platform/platform.h"
#include "platform/win/file_info.h"
#include "platform/win/handles.h"
#include "platform/win/private_access.h"
#include "util/path.h"

namespace tallowmere::platform {
namespace {

std::unexpected<std::string> system_failure(DWORD code) {
  return std::unexpected(system_error_text(static_cast<int>(code)));
}

// "." + name + "." + random + ".tmp": beside its target and within the 255
// units a name may hold (a long name is cut between characters).
std::wstring temporary_name(const std::wstring& name) {
  // The added units are two dots, the 12 counted for the random part, and ".tmp". That leaves 255
  // - 18 = 237 units of the name.
  constexpr std::size_t kAdded = 1 + 1 + 12 + 4;
  std::size_t kept = std::min(name.size(), 255 - kAdded);
  // If the cut falls before a low surrogate, one more unit is dropped so that no high surrogate is
  // left alone. With kept = 237 and name[237] a low surrogate, 236 units stay.
  if (kept > 0 && kept < name.size() && name[kept] >= 0xDC00 && name[kept] <= 0xDFFF) --kept;
  const std::string random = random_hex(6);
  return L"." + name.substr(0, kept) + L"." + std::wstring(random.begin(), random.end()) + L".tmp";
}

bool write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    // WriteFile takes a DWORD count, so the bytes go in chunks of at most 1 GiB. A short write
    // simply continues with the rest.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// Writes and flushes a new temporary file in `folder`; its path, or the error code.
std::expected<std::filesystem::path, DWORD> write_temporary(const std::filesystem::path& folder,
                                                            const std::wstring& target_name, std::string_view bytes,
                                                            FileAccess access) {
  PrivateAccess private_access(false);
  SECURITY_ATTRIBUTES* security = access == FileAccess::owner_only ? private_access.attributes() : nullptr;
  // A name already taken draws a new random part. After 100 such collisions, ERROR_FILE_EXISTS is
  // returned.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path temporary = folder / temporary_name(target_name);
    // With share mode 0, nobody else can open the temporary while it is being written.
    OwnedHandle file = own(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, security, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!is_open(file) && ::GetLastError() == ERROR_FILE_EXISTS) continue;
    if (!is_open(file)) return std::unexpected(::GetLastError());
    // Flushing puts the content on disk before the rename shows it under the target's name.
    const bool written = write_all(native(file), bytes) && ::FlushFileBuffers(native(file));
    // The error is taken here, before closing the handle can overwrite it.
    const DWORD failure = written ? ERROR_SUCCESS : ::GetLastError();
    // The handle was opened without sharing, so it is closed first; only then can the later rename
    // or the delete below reach the file.
    file = OwnedHandle();
    if (failure == ERROR_SUCCESS) return temporary;
    ::DeleteFileW(temporary.c_str());
    return std::unexpected(failure);
  }
  return std::unexpected(static_cast<DWORD>(ERROR_FILE_EXISTS));
}

}  // namespace

std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                              FileAccess access) {
  const std::wstring name = path.filename().native();
  // A path with no real file name, such as "dir\" or "..", is refused before anything is written.
  if (name.empty() || name == L"." || name == L"..") return system_failure(ERROR_INVALID_NAME);
  // A bare file name is written in the current folder.
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(L".");
  auto temporary = write_temporary(parent, name, bytes, access);
  if (!temporary) return system_failure(temporary.error());
  // Write-through: the rename is on the disk when the call returns. A link at
  // `path` is replaced itself, never followed.
  if (!::MoveFileExW(temporary->c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD failure = ::GetLastError();
    ::DeleteFileW(temporary->c_str());
    return system_failure(failure);
  }
  return {};
}

namespace {

// OPEN_ALWAYS creates the lock file when it is absent. A link already there is opened itself, not
// followed.
HANDLE open_lock_file(const std::filesystem::path& lock_file) {
  PrivateAccess private_access(false);
  // Without delete sharing nobody can remove or replace the file while it is held.
  return ::CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       private_access.attributes(), OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
}

}  // namespace

std::expected<FileLock, std::string> FileLock::try_acquire(const std::filesystem::path& lock_file) {
  const HANDLE file = open_lock_file(lock_file);
  if (file == INVALID_HANDLE_VALUE) return system_failure(::GetLastError());
  OVERLAPPED whole{};
  // The largest range (all bits of both halves) covers the file whatever its size.
  // LOCKFILE_FAIL_IMMEDIATELY turns a lock held elsewhere into an error instead of a wait.
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    const DWORD failure = ::GetLastError();
    ::CloseHandle(file);
    return system_failure(failure);
  }
  // The handle now belongs to the FileLock.
  return FileLock(reinterpret_cast<std::intptr_t>(file));
}

std::expected<FileLock, std::string> FileLock::acquire(const std::filesystem::path& lock_file) {
  const HANDLE file = open_lock_file(lock_file);
  if (file == INVALID_HANDLE_VALUE) return system_failure(::GetLastError());
  OVERLAPPED whole{};
  // Without LOCKFILE_FAIL_IMMEDIATELY, this waits until the other holder releases the lock.
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    const DWORD failure = ::GetLastError();
    ::CloseHandle(file);
    return system_failure(failure);
  }
  // The lock goes with the handle: closing it releases the lock.
  return FileLock(reinterpret_cast<std::intptr_t>(file));
}

std::expected<void, std::string> check_private_folder(const std::filesystem::path& folder) {
  OwnedHandle opened = open_entry(folder.native(), READ_CONTROL | FILE_READ_ATTRIBUTES);
  if (!is_open(opened)) return system_failure(::GetLastError());
  auto facts = facts_of(native(opened));
  if (!facts) return system_failure(facts.error());
  // The link check comes first, so a junction pointing at a folder of the user's own is still
  // refused.
  if (facts->identity.type == FileType::link)
    return std::unexpected(fmt::format("{} is a link", utf8_from_path(folder)));
  if (facts->identity.type != FileType::directory) return system_failure(ERROR_DIRECTORY);
  if (!owned_by_current_user(native(opened)))
    return std::unexpected(fmt::format("{} belongs to another user", utf8_from_path(folder)));
  return {};
}

std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder) {
  PrivateAccess private_access(true);
  if (!::CreateDirectoryW(folder.c_str(), private_access.attributes()) && ::GetLastError() != ERROR_ALREADY_EXISTS)
    return system_failure(::GetLastError());
  // Checked through the open folder itself, so what is checked is what is used.
  OwnedHandle opened = open_entry(folder.native(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES);
  // Without the right to change its access list it may still be looked at, so
  // that another user's folder is named as such.
  const bool may_change = is_open(opened);
  // The second open drops only WRITE_DAC; if it fails too, that open's error is returned.
  if (!may_change) opened = open_entry(folder.native(), READ_CONTROL | FILE_READ_ATTRIBUTES);
  if (!is_open(opened)) return system_failure(::GetLastError());
  auto facts = facts_of(native(opened));
  if (!facts) return system_failure(facts.error());
  if (facts->identity.type == FileType::link)
    return std::unexpected(
        fmt::format("{} is a link; files are only written to a folder of the user's own", utf8_from_path(folder)));
  if (facts->identity.type != FileType::directory) return system_failure(ERROR_DIRECTORY);
  if (!owned_by_current_user(native(opened)))
    return std::unexpected(fmt::format("{} belongs to another user; files are only written to a folder of the user's own",
                                       utf8_from_path(folder)));
  // The missing right is reported only after the kind and owner checks have passed.
  if (!may_change) return system_failure(ERROR_ACCESS_DENIED);
  // What others were allowed in a folder that already existed is taken back.
  if (PACL list = private_access.dacl()) {
    const DWORD set = ::SetSecurityInfo(native(opened), SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, list, nullptr);
    if (set != ERROR_SUCCESS) return system_failure(set);
  }
  return {};
}

}  // namespace tallowmere::platform
