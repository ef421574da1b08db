// The freedesktop trash: GIO moves things in (it knows the per-mount trash
// folders and writes the .trashinfo records); emptying deletes the contents of
// the user's own trash folders — the home trash and those of each mounted
// volume — through folder handles, never past a link or into another file system.
#include "platform/trash.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/folder_handle.h"
#include "platform/linux/remove_tree.h"
#include "platform/linux/stat_at.h"
#include "platform/linux/unique_fd.h"
#include "platform/platform.h"

namespace tallowmere::platform {
namespace {

namespace fs = std::filesystem;

CheckedMoveFailure changed() { return {true, {}}; }
CheckedMoveFailure failed(int code) { return {false, {code, system_error_text(code), {}}}; }

int open_folder(int dirfd, const char* name, int flags) {
  int fd;
  do fd = ::openat(dirfd, name, flags | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd < 0 ? -errno : fd;
}

// Where a trash lies: a folder reached as the system finds it (the data folder
// is the user's own setting and may be a link), then names below it that are
// never followed through a link.
struct TrashPlace {
  fs::path base;
  std::vector<std::string> below;
  bool shared_parent = false;  // below[0] is a .Trash shared by all users: sticky, checked
  bool must_be_ours = false;   // on a volume others use too

  fs::path path() const {
    fs::path out = base;
    for (const std::string& name : below) out /= name;
    return out;
  }
};

std::optional<TrashPlace> home_trash() {
  auto data = local_app_data_dir();
  if (!data) return std::nullopt;
  return TrashPlace{*data, {"Trash"}, false, false};
}

// The home trash, then each volume's, in the order the freedesktop trash rules try them.
std::vector<TrashPlace> trash_places(const std::vector<MountedVolume>& volumes) {
  std::vector<TrashPlace> places;
  if (auto home = home_trash()) places.push_back(std::move(*home));
  const std::string user = std::to_string(::geteuid());
  for (const MountedVolume& volume : volumes) {
    if (volume.drive_type == kDriveNetwork) continue;
    places.push_back({volume.mount_point, {".Trash", user}, true, true});
    places.push_back({volume.mount_point, {".Trash-" + user}, false, true});
  }
  return places;
}

// The trash folder at `place`, opened as a path handle, or -errno.
int open_trash(const TrashPlace& place) {
  int fd = open_folder(AT_FDCWD, place.base.c_str(), O_PATH);
  for (std::size_t i = 0; fd >= 0 && i < place.below.size(); ++i) {
    const int next = open_folder(fd, place.below[i].c_str(), O_PATH | O_NOFOLLOW);
    ::close(fd);
    fd = next;
    if (fd >= 0 && i == 0 && place.shared_parent) {
      // Without the sticky bit anyone who may write to .Trash may swap the user's folder in it.
      auto info = stat_at(fd, "");
      if (!info || !(info->stx_mode & S_ISVTX)) {
        ::close(fd);
        fd = -EPERM;
      }
    }
  }
  if (fd >= 0 && place.must_be_ours) {
    auto info = stat_at(fd, "");
    if (!info || info->stx_uid != ::geteuid()) {
      ::close(fd);
      fd = -EPERM;
    }
  }
  return fd;
}

// Each file, then its record, so that whatever stays can still be restored.
void empty_files(int files_fd, int info_fd, std::uint64_t device, const fs::path& trash_path,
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
void drop_spare_records(int info_fd, int files_fd, std::uint64_t device, const fs::path& trash_path,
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

// Empties the opened trash folder `trash`; what stays goes to `left`.
void empty_opened(int trash, const fs::path& trash_path, std::vector<std::string>& left) {
  auto trash_info = stat_at(trash, "");
  if (!trash_info) {
    left.push_back(trash_path.string() + ": " + system_error_text(trash_info.error()));
    return;
  }
  const std::uint64_t device = identity_of(*trash_info).device;
  // A part of the trash opened for reading, or -errno (-ENOENT when there is none).
  auto open_part = [&](const char* name) {
    const std::string shown = (trash_path / name).string();
    const int fd = open_folder(trash, name, O_RDONLY | O_NOFOLLOW);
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
  if (info.get() >= 0 && (files.get() >= 0 || files.get() == -ENOENT))
    drop_spare_records(info.get(), files.get(), device, trash_path, left);
}

std::expected<void, TrashFailure> failure_of(std::vector<std::string> left) {
  if (left.empty()) return {};
  TrashFailure failure{0, left.front(), std::move(left)};
  return std::unexpected(std::move(failure));
}

// False for a trash folder already met: one volume can be mounted at two places.
bool first_time(int trash, std::vector<FileIdentity>& met) {
  auto info = stat_at(trash, "");
  if (!info) return false;
  const FileIdentity identity = identity_of(*info);
  if (std::find(met.begin(), met.end(), identity) != met.end()) return false;
  met.push_back(identity);
  return true;
}

}  // namespace

std::expected<void, CheckedMoveFailure> move_to_trash_if_unchanged(
    const SeenEntry& seen, const std::function<bool(const EntryFacts&)>& still_wanted) {
  auto folder = FolderHandle::open(seen.folder);
  if (!folder) return std::unexpected(folder.error() == ENOTDIR || folder.error() == ELOOP ? changed() : failed(folder.error()));
  if (folder->identity() != seen.folder_identity) return std::unexpected(changed());
  auto now = folder->entry(seen.name);
  if (!now) return std::unexpected(failed(now.error()));
  if (*now != seen.identity) return std::unexpected(changed());
  if (still_wanted) {
    auto facts = folder->facts(seen.name);
    if (!facts) return std::unexpected(failed(facts.error()));
    if (facts->identity != seen.identity || !still_wanted(*facts)) return std::unexpected(changed());
  }

  // GIO takes a path, not a handle: it looks at the entry again (without following
  // it) and renames it. Between the check above and that rename the folder's path
  // could still be swapped by someone who may write to one of its parents; the
  // window is as short as this call can make it, and the rename moves a link
  // itself, never its target, into the trash, from where it can be restored.
  GFile* file = g_file_new_for_path((fs::path(seen.folder) / seen.name).c_str());
  GError* error = nullptr;
  const bool moved = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (moved) return {};
  CheckedMoveFailure failure{false, {error ? error->code : -1, error ? error->message : "unknown error", {}}};
  g_clear_error(&error);
  return std::unexpected(failure);
}

std::optional<fs::path> trash_files_dir() {
  auto home = home_trash();
  if (!home) return std::nullopt;
  return home->path() / "files";
}

std::vector<fs::path> trash_files_dirs(const std::vector<MountedVolume>& volumes) {
  std::vector<fs::path> found;
  std::vector<FileIdentity> met;
  for (const TrashPlace& place : trash_places(volumes)) {
    UniqueFd trash(open_trash(place));
    if (trash.get() >= 0 && first_time(trash.get(), met)) found.push_back(place.path() / "files");
  }
  return found;
}

std::expected<void, TrashFailure> empty_trashes(const std::vector<MountedVolume>& volumes) {
  std::vector<std::string> left;
  std::vector<FileIdentity> met;
  for (const TrashPlace& place : trash_places(volumes)) {
    UniqueFd trash(open_trash(place));
    if (trash.get() < 0) {
      // A volume's trash that is missing, a link or another user's is not this user's trash.
      if (!place.must_be_ours && trash.get() != -ENOENT)
        left.push_back(place.path().string() + ": " + system_error_text(-trash.get()));
      continue;
    }
    if (first_time(trash.get(), met)) empty_opened(trash.get(), place.path(), left);
  }
  return failure_of(std::move(left));
}

bool can_trash_from(const std::string& real_folder) {
  if (::faccessat(AT_FDCWD, real_folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
  // GIO renames into the home trash what lies on the home folder's volume and
  // looks for another volume's trash for anything else.
  auto home = home_dir();
  struct stat folder_info{}, home_info{};
  return home && ::stat(real_folder.c_str(), &folder_info) == 0 && ::stat(home->c_str(), &home_info) == 0 &&
         folder_info.st_dev == home_info.st_dev;
}

}  // namespace tallowmere::platform
