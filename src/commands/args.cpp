#include "commands/args.h"

namespace tallowmere {

void check_path_argument(std::string_view where, std::string_view path) {
  if (path.find('\0') != std::string_view::npos) throw ArgumentError(std::string(where), std::string(kPathWithNulMessage));
}

std::string CommandArgs::required_path(std::string_view key) const {
  auto path = required<std::string>(key);
  check_path_argument(key, path);
  return path;
}

std::optional<JsonRef> CommandArgs::find(std::string_view key) const {
  std::size_t index = 0;
  for (auto it = doc_.value.begin(); it != doc_.value.end(); ++it, ++index)
    if (it.key() == key) return JsonRef{it.value(), doc_.pos.children[index], std::string(key)};
  return std::nullopt;
}

}  // namespace tallowmere
