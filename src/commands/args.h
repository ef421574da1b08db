#pragma once
// Decoding of a command's arguments: required or optional (missing and null
// alike), with the record rules for object arguments.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/json.h"

namespace tallowmere {

// Raised while decoding; the router turns it into the invalid-argument reply.
class ArgumentError : public std::runtime_error {
 public:
  ArgumentError(std::string key, const std::string& message)
      : std::runtime_error(message), key_(std::move(key)) {}
  const std::string& key() const { return key_; }

 private:
  std::string key_;
};

// Every path or drive from outside passes here once, at the command boundary.
// U+0000 would cut it short in a system call, which would then act on another
// path than the one checked and answered, so such a path is an invalid
// argument: the command is refused before it does anything. `where` names it
// in the reply: a key ("path") or a field inside a record ("items[2].path").
void check_path_argument(std::string_view where, std::string_view path);
inline constexpr std::string_view kPathWithNulMessage = "a path must not contain U+0000 (NUL)";

class CommandArgs {
 public:
  explicit CommandArgs(JsonDocument document) : doc_(std::move(document)) {}

  // Records inside take missing fields as defaults, or refuse them with FieldMode::required.
  template <class T>
  T required(std::string_view key, FieldMode mode = FieldMode::defaults) const {
    auto found = find(key);
    if (!found) throw ArgumentError(std::string(key), "missing required key " + std::string(key));
    return decode<T>(*found, mode);
  }

  // A required string that names a path or a drive, checked by check_path_argument.
  std::string required_path(std::string_view key) const;

  template <class T>
  std::optional<T> optional(std::string_view key) const {
    auto found = find(key);
    if (!found || found->value.is_null()) return std::nullopt;
    return decode<T>(*found, FieldMode::defaults);
  }

 private:
  std::optional<JsonRef> find(std::string_view key) const;

  template <class T>
  static T decode(const JsonRef& at, FieldMode mode) {
    try {
      T out{};
      decode_value(at, out, mode);
      return out;
    } catch (const JsonDecodeError& e) {
      throw ArgumentError(at.path, e.what());
    }
  }

  JsonDocument doc_;
};

}  // namespace tallowmere
