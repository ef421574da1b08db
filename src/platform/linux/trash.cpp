// The freedesktop trash: GIO moves things in (it knows the per-mount trash
// folders and writes the .trashinfo records); emptying deletes the contents of
// the user's own trash folders through folder handles, never past a link or
// into another file system.
#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <vector>
#include <utility>

#include "platform/folder_handle.h"
#include "platform/linux/remove_tree.h"
#include "platform/linux/stat_at.h"
#include "platform/linux/unique_fd.h"
#include "platform/platform.h"

namespace tallowmere::platform {
namespace {

CheckedMoveFailure changed() { return {true, {}}; }
CheckedMoveFailure failed(int code) { return {false, {code, system_error_text(code), {}}}; }

int open_folder(int dirfd, const char* name, int flags) {
  int fd;
  do fd = ::openat(dirfd, name, flags | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd < 0 ? -errno : fd;
}

TrashFailure trash_failure(int code) { return {code, system_error_text(code), {}}; }

// Each file, then its record, so that whatever stays can still be restored.
void empty_files(int files_fd, int info_fd, std::uint64_t device, const std::filesystem::path& trash_path,
                 std::vector<std::string>& left) {
  const std::string shown = (trash_path / "files").string();
  auto names = folder_names(files_fd);
  if (!names) left.push_back(shown + ": " + system_error_text(names.error()));
  for (const std::string& name : names.value_or(std::vector<std::string>{})) {
    if (!remove_tree(files_fd, name, device, shown, left) || info_fd < 0) continue;
    const std::string record = name + ".trashinfo";
    if (::unlinkat(info_fd, record.c_str(), 0) != 0 && errno != ENOENT)
      left.push_back((trash_path / "info" / record).string() + ": " + system_error_text(errno));
  }
}

// Records whose file is gone (or never was); those of files that stayed are kept.
void drop_spare_records(int info_fd, int files_fd, std::uint64_t device, const std::filesystem::path& trash_path,
                        std::vector<std::string>& left) {
  constexpr std::string_view kSuffix = ".trashinfo";
  const std::string shown = (trash_path / "info").string();
  auto names = folder_names(info_fd);
  if (!names) left.push_back(shown + ": " + system_error_text(names.error()));
  for (const std::string& name : names.value_or(std::vector<std::string>{})) {
    const bool is_record = name.size() > kSuffix.size() && name.ends_with(kSuffix);
    if (is_record && files_fd >= 0 && stat_at(files_fd, name.substr(0, name.size() - kSuffix.size()).c_str())) continue;
    remove_tree(info_fd, name, device, shown, left);
  }
}

}  // namespace

std::expected<void, CheckedMoveFailure> move_to_trash_if_unchanged(const SeenEntry& seen) {
  auto folder = FolderHandle::open(seen.folder);
  if (!folder) return std::unexpected(folder.error() == ENOTDIR || folder.error() == ELOOP ? changed() : failed(folder.error()));
  if (folder->identity() != seen.folder_identity) return std::unexpected(changed());
  auto now = folder->entry(seen.name);
  if (!now) return std::unexpected(failed(now.error()));
  if (*now != seen.identity) return std::unexpected(changed());

  // GIO takes a path, not a handle: it looks at the entry again (without following
  // it) and renames it. Between the check above and that rename the folder's path
  // could still be swapped by someone who may write to one of its parents; the
  // window is as short as this call can make it, and the rename moves a link
  // itself, never its target, into the trash, from where it can be restored.
  GFile* file = g_file_new_for_path((std::filesystem::path(seen.folder) / seen.name).c_str());
  GError* error = nullptr;
  const bool moved = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (moved) return {};
  CheckedMoveFailure failure{false, {error ? error->code : -1, error ? error->message : "unknown error", {}}};
  g_clear_error(&error);
  return std::unexpected(failure);
}

std::optional<std::filesystem::path> trash_files_dir() {
  auto data = local_app_data_dir();
  if (!data) return std::nullopt;
  return *data / "Trash" / "files";
}

std::expected<void, TrashFailure> empty_trash() {
  auto files_path = trash_files_dir();
  if (!files_path) return {};
  const std::filesystem::path trash_path = files_path->parent_path();
  // The data folder is the user's own setting and may be reached through a link;
  // from the trash folder down nothing is.
  UniqueFd data(open_folder(AT_FDCWD, trash_path.parent_path().c_str(), O_PATH));
  if (data.get() == -ENOENT) return {};
  if (data.get() < 0) return std::unexpected(trash_failure(-data.get()));
  UniqueFd trash(open_folder(data.get(), "Trash", O_PATH | O_NOFOLLOW));
  if (trash.get() == -ENOENT) return {};
  if (trash.get() < 0) return std::unexpected(trash_failure(-trash.get()));
  auto trash_info = stat_at(trash.get(), "");
  if (!trash_info) return std::unexpected(trash_failure(trash_info.error()));
  const std::uint64_t device = identity_of(*trash_info).device;

  std::vector<std::string> left;
  // A part of the trash opened for reading, or -errno (-ENOENT when there is none).
  auto open_part = [&](const char* name) {
    const std::string shown = (trash_path / name).string();
    const int fd = open_folder(trash.get(), name, O_RDONLY | O_NOFOLLOW);
    if (fd == -ENOENT) return fd;
    if (fd < 0) {
      left.push_back(shown + ": " + system_error_text(-fd));
      return fd;
    }
    auto info = stat_at(fd, "");
    if (!info || crosses(*info, device)) {
      left.push_back(shown + ": " + (info ? std::string(kOtherFileSystem) : system_error_text(info.error())));
      ::close(fd);
      return -EXDEV;
    }
    return fd;
  };
  UniqueFd files(open_part("files"));
  UniqueFd info(open_part("info"));

  if (files.get() >= 0) empty_files(files.get(), info.get(), device, trash_path, left);
  // With the files unseen, every record stays.
  if (info.get() >= 0 && (files.get() >= 0 || files.get() == -ENOENT)) drop_spare_records(info.get(), files.get(), device, trash_path, left);
  if (left.empty()) return {};
  TrashFailure failure{0, left.front(), std::move(left)};
  return std::unexpected(std::move(failure));
}

}  // namespace tallowmere::platform
