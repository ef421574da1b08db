// The user's download folder as the XDG user-dirs convention names it.
#include <fstream>
#include <string_view>

#include "platform/platform.h"

namespace tallowmere::platform {
namespace {

// "$HOME/…" or an absolute path; anything else is not a folder we may use.
std::optional<std::filesystem::path> expand(std::string_view value) {
  if (value == "$HOME" || value.starts_with("$HOME/")) {
    auto home = home_dir();
    if (!home) return std::nullopt;
    return std::filesystem::path(home->string() + std::string(value.substr(5)));
  }
  if (value.starts_with('/')) return std::filesystem::path(value);
  return std::nullopt;
}

// The line XDG_DOWNLOAD_DIR="…" of user-dirs.dirs, a shell fragment whose
// values are double-quoted with backslash escapes.
std::optional<std::string> download_entry(const std::filesystem::path& file) {
  constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=\"";
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(kKey)) continue;
    std::string value;
    for (std::size_t i = kKey.size(); i < line.size(); ++i) {
      if (line[i] == '"') return value;
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    return std::nullopt;  // no closing quote
  }
  return std::nullopt;
}

bool is_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

std::optional<std::filesystem::path> download_dir() {
  std::optional<std::string> configured = env("XDG_DOWNLOAD_DIR");
  if (!configured || configured->empty()) {
    if (auto config = roaming_app_data_dir()) configured = download_entry(*config / "user-dirs.dirs");
  }
  if (configured) {
    if (auto folder = expand(*configured); folder && is_folder(*folder)) return folder;
  }
  auto home = home_dir();
  if (!home) return std::nullopt;
  if (is_folder(*home / "Downloads")) return *home / "Downloads";
  return home;
}

}  // namespace tallowmere::platform
