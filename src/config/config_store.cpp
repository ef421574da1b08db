#include "config/config_store.h"

#include <chrono>

#include "config/paths.h"
#include "log/log.h"
#include "util/file_io.h"
#include "util/time.h"

namespace tallowmere {
namespace {

std::filesystem::path with_extension(std::filesystem::path path, const char* extension) {
  return path.replace_extension(extension);
}

}  // namespace

AppConfig load_config() {
  auto path = config_path();
  if (!path) return AppConfig{};
  auto text = read_file(*path);
  if (!text) return AppConfig{};
  auto config = config_from_text(*text);
  if (config) return *config;

  log::warn(log::kConfig, "config parse failed ({}): {}", path->string(), config.error());
  auto preserved = path->parent_path() / ("corrupt-" + file_time_stamp(std::chrono::system_clock::now()) + ".json");
  std::error_code ec;
  std::filesystem::rename(*path, preserved, ec);
  if (!ec) log::info(log::kConfig, "corrupt config preserved as {}", preserved.string());
  return AppConfig{};
}

std::expected<void, std::string> save_config(const AppConfig& config) {
  auto path = config_path();
  if (!path) return std::unexpected(path.error());

  // Only a file that decodes is worth keeping as the backup.
  if (auto current = read_file(*path); current && config_from_text(*current)) {
    std::error_code ec;
    std::filesystem::copy_file(*path, with_extension(*path, "json.bak"),
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) log::warn(log::kConfig, "config backup failed: {}", ec.message());
  }
  return replace_file(*path, with_extension(*path, "json.tmp"), config_to_file_text(config));
}

}  // namespace tallowmere
