#include "clean/matching.h"

#include <cstdint>
#include <vector>

#include "util/path.h"
#include "util/utf8.h"

namespace tallowmere {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
    out.append(text, start, at - start);
    out.append(to);
  }
  out.append(text, start);
  text = std::move(out);
}

// Code points of valid UTF-8 (the names here come from listings that already replaced bad bytes).
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < text.size(); ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += 1 + extra;
  }
  return out;
}

char32_t fold(char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; }

}  // namespace

std::optional<std::string> placeholder_value(const std::string& name, const EnvLookup& lookup) {
  auto value = lookup(name.c_str());
  if (name == "TMPDIR") return value && !value->empty() ? value : std::optional<std::string>("/tmp");
  const char* fallback = name == "XDG_CACHE_HOME"    ? ".cache"
                         : name == "XDG_CONFIG_HOME" ? ".config"
                         : name == "XDG_DATA_HOME"   ? ".local/share"
                                                     : nullptr;
  if (!fallback) return value;
  if (value && value->starts_with('/')) return value;
  auto home = lookup("HOME");
  if (!home || home->empty()) return std::nullopt;
  return join_path(*home, fallback, '/');
}

std::string expand_env_placeholders(std::string_view path, const EnvLookup& lookup, const std::vector<std::string>& names) {
  std::string out(path);
  for (const std::string& name : names) {
    auto value = placeholder_value(name, lookup);
    if (!value || !is_valid_utf8(*value)) continue;
    std::string upper = "%" + name + "%";
    std::string lower = upper;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    replace_all(out, lower, *value);
    replace_all(out, upper, *value);
  }
  return out;
}

std::string resolve_target_path(std::string_view path, const EnvLookup& lookup, const std::vector<std::string>& names) {
  return expand_env_placeholders(with_separator(path, '\\'), lookup, names);
}

bool wildcard_match(std::string_view pattern_text, std::string_view name_text) {
  const std::vector<char32_t> pattern = code_points(pattern_text);
  const std::vector<char32_t> name = code_points(name_text);
  // Greedy match that returns to the last `*` on a mismatch: the same answer as trying
  // every split of every `*`, without the exponential cost.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == U'*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && (pattern[p] == U'?' || fold(pattern[p]) == fold(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

}  // namespace tallowmere
