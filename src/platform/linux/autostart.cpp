// Auto-start through an XDG autostart entry.
#include <fstream>

#include "platform/platform.h"

namespace tallowmere::platform {
namespace {

// Exec= quoting of the desktop entry format: the whole path in double quotes,
// with ", `, $ and \ escaped by a backslash.
std::string quote_exec(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::optional<std::filesystem::path> autostart_entry_path() {
  auto config = roaming_app_data_dir();
  if (!config) return std::nullopt;
  return *config / "autostart" / "tallowmere.desktop";
}

std::expected<void, std::string> set_autostart(bool enabled, const std::filesystem::path& executable) {
  auto entry = autostart_entry_path();
  if (!entry) return std::unexpected(std::string("failed to get config dir"));
  std::error_code ec;
  if (!enabled) {
    std::filesystem::remove(*entry, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
  }
  std::filesystem::create_directories(entry->parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  std::ofstream out(*entry, std::ios::binary | std::ios::trunc);
  out << "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Tallowmere\n"
         "Comment=Disk space analyzer & safe cleaner\n"
         "Icon=com.temk.tallowmere\n"  // the installed icon's name; the desktop's default where it is missing
         "Exec="
      << quote_exec(executable.string())
      << "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
  out.close();
  if (!out) return std::unexpected(std::string("cannot write ") + entry->string());
  return {};
}

}  // namespace tallowmere::platform
