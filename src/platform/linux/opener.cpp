// Showing files, folders and links: the file manager's D-Bus interface when a
// session bus offers it, else xdg-open.
#include "platform/linux/session_bus.h"
#include "platform/platform.h"

namespace tallowmere::platform {
namespace {

constexpr int kDbusTimeoutMs = 2000;

// Asks org.freedesktop.FileManager1 to show `uri`; false when no session bus
// or no file manager answers.
bool file_manager_call(const char* method, const std::string& uri) {
  const gchar* uris[] = {uri.c_str(), nullptr};
  GVariant* reply = call_session_bus("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                     "org.freedesktop.FileManager1", method, g_variant_new("(^ass)", uris, ""),
                                     nullptr, kDbusTimeoutMs);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

std::string file_uri(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return {};
  std::string text = uri;
  g_free(uri);
  return text;
}

}  // namespace

std::expected<void, std::string> open_url(const std::string& url) { return spawn_detached({"xdg-open", url}); }

std::expected<void, std::string> show_folder(const std::filesystem::path& folder) {
  if (auto uri = file_uri(folder); !uri.empty() && file_manager_call("ShowFolders", uri)) return {};
  return spawn_detached({"xdg-open", folder.string()});
}

std::expected<void, std::string> show_item(const std::filesystem::path& item) {
  if (auto uri = file_uri(item); !uri.empty() && file_manager_call("ShowItems", uri)) return {};
  auto parent = item.parent_path();
  return spawn_detached({"xdg-open", parent.empty() ? item.string() : parent.string()});
}

}  // namespace tallowmere::platform
