// The recycle bin. Items move in through SHFileOperationW (delete with undo:
// the shell moves them into the bin of their drive); emptying is
// SHEmptyRecycleBinW for all drives; the measure is the user's own folder in
// each drive's $Recycle.Bin, the part that emptying frees.
#include "platform/trash.h"

#include <windows.h>

#include <shellapi.h>

#include <fmt/format.h>

#include "platform/folder_handle.h"
#include "platform/win/drive_root.h"
#include "platform/win/file_info.h"
#include "platform/win/handles.h"
#include "platform/win/shell_apartment.h"
#include "platform/win/wide.h"
#include "util/path.h"

namespace tallowmere::platform {
namespace {

namespace fs = std::filesystem;

// Silent, no confirmation, with undo (into the bin), no error dialog: 0x0454. And one
// more: an item too large for its drive's bin would otherwise be deleted outright
// without a word; with the nuke warning the shell asks first, and a "no" leaves
// the item where it is (reported as cancelled below).
constexpr FILEOP_FLAGS kMoveFlags =
    FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOERRORUI | FOF_WANTNUKEWARNING;  // 0x4454
constexpr DWORD kEmptyFlags = SHERB_NOCONFIRMATION | SHERB_NOPROGRESSUI | SHERB_NOSOUND;             // 0x7
constexpr HRESULT kNothingToEmpty = static_cast<HRESULT>(0x80070002);

CheckedMoveFailure changed() { return {true, {}}; }
CheckedMoveFailure failed(int code) { return {false, {code, system_error_text(code), {}}}; }

// The user's folder in the bin of the drive `letter` ("C:").
fs::path user_bin(std::string_view letter, const std::wstring& sid) {
  return fs::path(to_wide(letter) + L"\\$Recycle.Bin\\" + sid);
}

bool is_plain_folder(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

std::expected<void, CheckedMoveFailure> move_to_trash_if_unchanged(
    const SeenEntry& seen, const std::function<bool(const EntryFacts&)>& still_wanted) {
  // Held until the move is done: while it is open the folder's path names it.
  auto folder = FolderHandle::open(seen.folder);
  if (!folder) {
    const int error = folder.error();
    return std::unexpected(error == static_cast<int>(ERROR_DIRECTORY) || error == static_cast<int>(kStoppedOnLink)
                               ? changed()
                               : failed(error));
  }
  if (folder->identity() != seen.folder_identity) return std::unexpected(changed());
  auto now = folder->entry(seen.name);
  if (!now) return std::unexpected(failed(now.error()));
  if (*now != seen.identity) return std::unexpected(changed());
  if (still_wanted) {
    auto facts = folder->facts(seen.name);
    if (!facts) return std::unexpected(failed(facts.error()));
    if (facts->identity != seen.identity || !still_wanted(*facts)) return std::unexpected(changed());
  }

  // The shell takes a path (a list ending with two NULs), not a handle. The
  // folder cannot be renamed while held, so the path reaches the entry just
  // checked, unless the entry itself was replaced in the moment between; the
  // shell moves a link itself, never its target, and the bin can give it back.
  std::wstring from = to_wide(join_path(seen.folder, seen.name, '\\'));
  from.push_back(L'\0');
  SHFILEOPSTRUCTW operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  operation.fFlags = kMoveFlags;
  const ShellApartment apartment;
  int result = ::SHFileOperationW(&operation);
  // A declined warning ends the operation with 0 as well; only this flag tells that nothing moved.
  if (result == 0 && operation.fAnyOperationsAborted) result = static_cast<int>(ERROR_CANCELLED);
  if (result == 0) return {};
  return std::unexpected(CheckedMoveFailure{false, {result, fmt::format("SHFileOperation 错误码 {}", result), {}}});
}

std::optional<fs::path> trash_files_dir() {
  const std::wstring sid = current_user_sid();
  if (sid.empty()) return std::nullopt;
  const std::string drive = env("SystemDrive").value_or("C:");
  return user_bin(drive, sid);
}

std::vector<fs::path> trash_files_dirs(const std::vector<MountedVolume>& volumes) {
  std::vector<fs::path> found;
  const std::wstring sid = current_user_sid();
  if (sid.empty()) return found;
  for (const MountedVolume& volume : volumes) {
    // Drives A and B are never looked at; a network drive has no bin.
    const auto root = drive_root(volume.mount_point);
    if (!root || (*root)[0] < L'C' || volume.drive_type == kDriveNetwork) continue;
    fs::path bin = user_bin(volume.mount_point.substr(0, 2), sid);
    if (is_plain_folder(bin)) found.push_back(std::move(bin));
  }
  return found;
}

std::expected<void, TrashFailure> empty_trashes(const std::vector<MountedVolume>&) {
  // No root: the bins of all drives at once.
  const ShellApartment apartment;
  const HRESULT result = ::SHEmptyRecycleBinW(nullptr, nullptr, kEmptyFlags);
  if (result == S_OK || result == kNothingToEmpty) return {};
  const auto code = static_cast<std::uint32_t>(result);
  return std::unexpected(TrashFailure{static_cast<int>(code), fmt::format("SHEmptyRecycleBin 错误码 0x{:08X}", code), {}});
}

bool can_trash_from(const std::string& real_folder) {
  // Only fixed drives have a recycle bin: elsewhere a delete with undo deletes outright.
  const auto root = drive_root(std::string_view(real_folder).substr(0, 2));
  if (!root || ::GetDriveTypeW(root->c_str()) != DRIVE_FIXED) return false;
  // And this process must be able to take entries out of the folder.
  const OwnedHandle folder = own(::CreateFileW(system_path(real_folder).c_str(), FILE_ADD_FILE | FILE_TRAVERSE,
                                               kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return is_open(folder);
}

}  // namespace tallowmere::platform
