// The freedesktop trash: GIO moves things in (it knows the per-mount trash
// folders and writes the .trashinfo records); emptying deletes the contents of
// the user's own trash folders.
#include <gio/gio.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"

namespace tallowmere::platform {

std::expected<void, TrashFailure> move_to_trash(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const bool moved = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (moved) return {};
  TrashFailure failure{error ? error->code : -1, error ? error->message : "unknown error"};
  g_clear_error(&error);
  return std::unexpected(failure);
}

std::optional<std::filesystem::path> trash_files_dir() {
  auto data = local_app_data_dir();
  if (!data) return std::nullopt;
  return *data / "Trash" / "files";
}

std::expected<void, TrashFailure> empty_trash() {
  auto files = trash_files_dir();
  if (!files) return {};
  const auto info = files->parent_path() / "info";
  std::error_code ec;
  // Each file, then its record, so that whatever a failure leaves behind can still be restored.
  std::filesystem::directory_iterator it(*files, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(TrashFailure{ec.value(), ec.message()});
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::filesystem::remove_all(it->path(), ec);  // a link is removed, never followed
    if (ec) return std::unexpected(TrashFailure{ec.value(), ec.message()});
    std::filesystem::remove(info / (it->path().filename().string() + ".trashinfo"), ec);
    ec.clear();
  }
  // Records whose file was already gone.
  std::filesystem::directory_iterator records(info, ec);
  for (; !ec && records != std::filesystem::directory_iterator(); records.increment(ec)) {
    std::error_code ignored;
    std::filesystem::remove_all(records->path(), ignored);
  }
  return {};
}

}  // namespace tallowmere::platform
