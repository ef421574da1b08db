#include "config/config_store.h"

#include <chrono>

#include "config/paths.h"
#include "log/log.h"
#include "util/file_io.h"
#include "util/path.h"
#include "util/time.h"

namespace tallowmere {
namespace {

std::filesystem::path with_extension(std::filesystem::path path, const char* extension) {
  return path.replace_extension(extension);
}

// Only when no save holds the lock: one that does finishes with its own file,
// and the leftovers go next time.
void remove_leftovers_of_killed_saves(const std::filesystem::path& path) {
  auto lock = lock_beside_if_free(path);
  if (!lock) return;
  const std::size_t removed =
      remove_leftover_temporaries(path) + remove_leftover_temporaries(with_extension(path, "json.bak"));
  if (removed > 0) log::info(log::kConfig, "removed {} temporary file(s) of interrupted saves", removed);
}

}  // namespace

AppConfig load_config() {
  auto path = config_path();
  if (!path) return AppConfig{};
  remove_leftovers_of_killed_saves(*path);
  auto text = read_file(*path);
  if (!text) return AppConfig{};
  auto config = config_from_text(*text);
  if (config) return *config;

  log::warn(log::kConfig, "config parse failed ({}): {}", utf8_from_path(*path), config.error());
  // Under the save lock and only while the file still holds the damaged bytes,
  // so a good file another process saved meanwhile is not set aside.
  auto lock = lock_beside(*path);
  auto current = read_file(*path);
  if (!lock || !current || *current != *text) return AppConfig{};
  auto preserved = path->parent_path() / ("corrupt-" + file_time_stamp(std::chrono::system_clock::now()) + ".json");
  std::error_code ec;
  std::filesystem::rename(*path, preserved, ec);
  if (!ec) log::info(log::kConfig, "corrupt config preserved as {}", utf8_from_path(preserved));
  return AppConfig{};
}

std::expected<void, std::string> save_config(const AppConfig& config) {
  auto path = config_path();
  if (!path) return std::unexpected(path.error());
  // Held from reading the old file to the rename: with two processes saving at
  // once, the backup is still the file that this save replaced.
  auto lock = lock_beside(*path);
  if (!lock) return std::unexpected(lock.error());

  // Only a file that decodes is worth keeping as the backup. It is replaced
  // whole like config.json, never copied over in place: a kill mid-copy would cut it.
  if (auto current = read_file(*path); current && config_from_text(*current)) {
    if (auto kept = write_private_file(with_extension(*path, "json.bak"), *current); !kept)
      log::warn(log::kConfig, "config backup failed: {}", kept.error());
  }
  return write_private_file(*path, config_to_file_text(config));
}

}  // namespace tallowmere
