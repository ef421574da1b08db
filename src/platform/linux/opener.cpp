// Showing files, folders and links: the file manager's D-Bus interface when a
// session bus offers it, else xdg-open.
#include <algorithm>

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

// xdg-open reads every argument that begins with "-" as an option and knows
// no "--", so what it is given must begin otherwise: with "/" or a scheme. A
// U+0000 would cut the text short in the system call: another target.
std::expected<void, std::string> refuse_nul(const std::string& text) {
  if (text.find('\0') != std::string::npos) return std::unexpected(std::string("the target contains U+0000"));
  return {};
}

std::expected<void, std::string> check_absolute(const std::filesystem::path& path) {
  if (auto clean = refuse_nul(path.native()); !clean) return clean;
  if (!path.is_absolute()) return std::unexpected("not an absolute path: " + path.string());
  return {};
}

// RFC 3986: a letter, then letters, digits, "+", "-" or ".", then ":".
bool has_scheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const auto scheme = url.substr(0, colon);
  const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  return is_alpha(scheme.front()) && std::ranges::all_of(scheme, [&](char c) {
           return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
         });
}

std::expected<void, std::string> xdg_open(const std::filesystem::path& target) {
  return spawn_detached({"xdg-open", target.string()});
}

}  // namespace

std::expected<void, std::string> open_url(const std::string& url) {
  if (auto clean = refuse_nul(url); !clean) return clean;
  if (!has_scheme(url)) return std::unexpected("not an address with a scheme: " + url);
  return spawn_detached({"xdg-open", url});
}

std::expected<void, std::string> open_file(const std::filesystem::path& file) {
  if (auto checked = check_absolute(file); !checked) return checked;
  return xdg_open(file);
}

std::expected<void, std::string> show_folder(const std::filesystem::path& folder) {
  if (auto checked = check_absolute(folder); !checked) return checked;
  if (auto uri = file_uri(folder); !uri.empty() && file_manager_call("ShowFolders", uri)) return {};
  return xdg_open(folder);
}

std::expected<void, std::string> show_item(const std::filesystem::path& item) {
  if (auto checked = check_absolute(item); !checked) return checked;
  if (auto uri = file_uri(item); !uri.empty() && file_manager_call("ShowItems", uri)) return {};
  // An absolute path's parent is absolute too ("/" for "/x").
  return xdg_open(item.parent_path());
}

}  // namespace tallowmere::platform
