#include "config/paths.h"

#include <mutex>

#include "platform/platform.h"

namespace tallowmere {

std::optional<std::filesystem::path> portable_root_for(const std::optional<std::filesystem::path>& executable) {
  if (!executable) return std::nullopt;
  auto folder = executable->parent_path();
  std::error_code ec;
  if (std::filesystem::is_regular_file(folder / kPortableMarker, ec)) return folder;
  return std::nullopt;
}

const std::optional<std::filesystem::path>& portable_root() {
  static const std::optional<std::filesystem::path> root = portable_root_for(platform::executable_path());
  return root;
}

std::expected<std::filesystem::path, std::string> data_dir() {
  if (const auto& root = portable_root()) return *root / "data";
  auto roaming = platform::roaming_app_data_dir();
  if (!roaming) return std::unexpected(std::string("failed to get config dir"));
  return *roaming / kAppIdentifier;
}

namespace {

std::expected<std::filesystem::path, std::string> file_in_data_dir(const char* name) {
  auto dir = data_dir();
  if (!dir) return dir;
  std::error_code ignored;
  std::filesystem::create_directories(*dir, ignored);
  return *dir / name;
}

}  // namespace

std::expected<std::filesystem::path, std::string> config_path() { return file_in_data_dir("config.json"); }

std::expected<std::filesystem::path, std::string> history_path() { return file_in_data_dir("history.json"); }

std::filesystem::path webview_dir() {
  if (const auto& root = portable_root()) return *root / "data" / "webview";
  if (auto local = platform::local_app_data_dir()) return *local / kAppIdentifier / "webview";
  std::error_code ec;
  return std::filesystem::current_path(ec) / "webview";
}

std::filesystem::path log_dir() {
  if (const auto& root = portable_root()) return *root / "data" / "logs";
  if (auto local = platform::local_app_data_dir()) return *local / kAppIdentifier / "logs" / "logs";
  std::error_code ec;
  return std::filesystem::current_path(ec) / "logs";
}

}  // namespace tallowmere
