#include "commands/args.h"

namespace tallowmere {

std::optional<JsonRef> CommandArgs::find(std::string_view key) const {
  std::size_t index = 0;
  for (auto it = doc_.value.begin(); it != doc_.value.end(); ++it, ++index)
    if (it.key() == key) return JsonRef{it.value(), doc_.pos.children[index], std::string(key)};
  return std::nullopt;
}

}  // namespace tallowmere
