#include "util/path.h"

#include <algorithm>

namespace tallowmere {
namespace {

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// How much of `path` is its root: "/" (or "\"), and with "\" as the separator a
// drive prefix "C:" with the separator after it. Trimming never cuts into it.
std::size_t root_length(std::string_view path, char separator) {
  std::size_t root = 0;
  if (separator == '\\' && path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') root = 2;
  if (path.size() > root && path[root] == separator) ++root;
  return root;
}

bool refused_on_windows(char c) {
  return static_cast<unsigned char>(c) < 0x20 || std::string_view(":*?\"<>|").find(c) != std::string_view::npos;
}

}  // namespace

void append_component(std::string& path, std::string_view name, char separator) {
  if (path.empty() || path.back() != separator) path += separator;
  path += name;
}

std::string join_path(std::string_view parent, std::string_view name, char separator) {
  std::string path;
  path.reserve(parent.size() + 1 + name.size());
  path = parent;
  append_component(path, name, separator);
  return path;
}

std::string trim_trailing_separators(std::string_view path, char separator) {
  const std::size_t root = root_length(path, separator);
  while (path.size() > root && path.back() == separator) path.remove_suffix(1);
  return std::string(path);
}

std::string scan_root_of(std::string_view drive, char separator) {
  std::string root = trim_trailing_separators(drive, separator);
  if (root.empty() || root.back() != separator) root += separator;
  return root;
}

std::string last_component(std::string_view path, char separator) {
  const std::string trimmed = trim_trailing_separators(path, separator);
  const std::size_t root = root_length(trimmed, separator);
  const std::size_t cut = trimmed.rfind(separator);
  const std::size_t start = cut == std::string::npos || cut < root ? root : cut + 1;
  return trimmed.substr(start);
}

std::string with_separator(std::string_view path, char written, char separator) {
  std::string native(path);
  std::replace(native.begin(), native.end(), written, separator);
  return native;
}

bool has_separator(std::string_view path, char separator) { return path.find(separator) != std::string_view::npos; }

std::vector<std::string_view> split_components(std::string_view path, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = path.find(separator, start)) != std::string_view::npos; start = at + 1)
    parts.push_back(path.substr(start, at - start));
  parts.push_back(path.substr(start));
  return parts;
}

std::string safe_file_name(std::string_view wanted, std::string_view fallback, char separator) {
  if (wanted.empty() || wanted == "." || wanted == "..") return std::string(fallback);
  std::string name(wanted);
  for (char& c : name)
    if (c == '/' || c == '\0' || c == separator || (separator == '\\' && refused_on_windows(c))) c = '_';
  return name;
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_from_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace tallowmere
