#pragma once
// How a rule's target becomes a folder on this machine, and which names a
// "pattern" target takes.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowmere {

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// What a placeholder stands for: the variable's value, except that TMPDIR
// unset or empty means /tmp, and XDG_CACHE_HOME, XDG_CONFIG_HOME or XDG_DATA_HOME unset
// or not absolute mean $HOME/.cache, $HOME/.config and $HOME/.local/share (the XDG
// base-directory defaults).
std::optional<std::string> placeholder_value(const std::string& name, const EnvLookup& lookup);

// For each variable of `names` in order, replaces %name% in lower case, then in
// upper case, with its value (placeholder_value); an unset variable, or one
// whose value is not UTF-8, leaves its placeholders. Mixed-case placeholders stay.
std::string expand_env_placeholders(std::string_view path, const EnvLookup& lookup, const std::vector<std::string>& names);

// The target's folder on this machine: the table's "\" turned into the
// platform's separator, then placeholders expanded (a value keeps its own characters).
std::string resolve_target_path(std::string_view path, const EnvLookup& lookup, const std::vector<std::string>& names);

// `*` any run of characters, `?` one character, ASCII letters without regard to
// case; both sides taken as Unicode characters.
bool wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace tallowmere
