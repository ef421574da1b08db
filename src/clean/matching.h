#pragma once
// How a rule's target becomes a folder on this machine, and which names a
// "pattern" target takes.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tallowmere {

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// Replaces %temp% then %TEMP% (and so on for LOCALAPPDATA, APPDATA, WINDIR,
// SYSTEMROOT, PROGRAMDATA, in that order) with the variable's value; an unset
// variable, or one whose value is not UTF-8, leaves its placeholders. Mixed-case
// placeholders stay.
std::string expand_env_placeholders(std::string_view path, const EnvLookup& lookup);

// The target's folder on this machine: placeholders expanded, the table's "\"
// turned into the platform's separator.
std::string resolve_target_path(std::string_view path, const EnvLookup& lookup);

// `*` any run of characters, `?` one character, ASCII letters without regard to
// case; both sides taken as Unicode characters.
bool wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace tallowmere
