#include "log/level_filter.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tallowmere::log {
namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// False when the word is not a level at all.
bool parse_level(std::string_view word, MaxLevel& out) {
  static constexpr std::array<std::pair<std::string_view, Level>, 5> kLevels{{
      {"error", Level::error},
      {"warn", Level::warn},
      {"info", Level::info},
      {"debug", Level::debug},
      {"trace", Level::trace},
  }};
  for (const auto& [name, level] : kLevels) {
    if (equals_ignoring_case(word, name)) {
      out = level;
      return true;
    }
  }
  if (equals_ignoring_case(word, "off")) {
    out = std::nullopt;
    return true;
  }
  return false;
}

bool covers(std::string_view directive_target, std::string_view target) {
  if (!target.starts_with(directive_target)) return false;
  const auto rest = target.substr(directive_target.size());
  return rest.empty() || rest.starts_with("::");
}

}  // namespace

std::optional<LevelFilter> LevelFilter::parse(std::string_view text) {
  LevelFilter filter;
  bool any = false;

  while (true) {
    const auto comma = text.find(',');
    const auto directive = trim(text.substr(0, comma));
    if (!directive.empty()) {
      any = true;
      const auto eq = directive.find('=');
      if (eq == std::string_view::npos) {
        if (!parse_level(directive, filter.default_)) return std::nullopt;
      } else {
        const auto target = trim(directive.substr(0, eq));
        const auto word = directive.substr(eq + 1);
        if (target.empty() || word.find('=') != std::string_view::npos) return std::nullopt;
        MaxLevel level;
        if (!parse_level(trim(word), level)) return std::nullopt;
        const auto same = std::ranges::find(filter.directives_, target, &Directive::target);
        if (same != filter.directives_.end()) {
          same->max = level;
        } else {
          filter.directives_.push_back({std::string(target), level});
        }
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }

  if (!any) return std::nullopt;
  return filter;
}

MaxLevel LevelFilter::max_level(std::string_view target) const {
  const Directive* best = nullptr;
  for (const auto& d : directives_) {
    if (covers(d.target, target) && (best == nullptr || d.target.size() > best->target.size())) best = &d;
  }
  return best != nullptr ? best->max : default_;
}

bool LevelFilter::enabled(std::string_view target, Level level) const {
  const auto max = max_level(target);
  return max.has_value() && level <= *max;
}

}  // namespace tallowmere::log
