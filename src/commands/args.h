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
