#pragma once
// The one JSON layer: strict parsing with positions, record decoding and
// writing in the program's compact and pretty forms.
//
// Records describe their fields once, in declaration order:
//
//   struct Rule {
//     std::string id;
//     bool enabled = true;
//     template <class Self, class Visitor>
//     static void visit(Self& self, Visitor& v) { v("id", self.id); v("enabled", self.enabled); }
//   };
//
// and the same description serves decoding (defaults or required fields) and writing.

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace tallowmere {

using Json = nlohmann::ordered_json;

struct JsonPos {
  std::size_t line = 1;
  std::size_t column = 0;
};

// Where each value of a parsed document sits; children mirror object members
// (in key order) and array elements. `raw` keeps the text of a floating-point
// number so an error can show what the user wrote.
struct PosNode {
  JsonPos pos;
  std::vector<PosNode> children;
  std::string raw;
};

struct JsonDocument {
  Json value;
  PosNode pos;
};

// Strict parse: valid UTF-8, no key twice in one object, nothing but white
// space after the value, nesting limited. Errors end with "at line L column C".
std::expected<JsonDocument, std::string> parse_json(std::string_view text);

// Compact: no spaces or line breaks. Pretty: two spaces, no trailing newline.
std::string dump_compact(const Json& value);
std::string dump_pretty(const Json& value);

// ---- record decoding -------------------------------------------------------

enum class FieldMode {
  defaults,  // a missing field keeps its default
  required,  // every field must be present
};

class JsonDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Enumerations stored as strings name their values in declaration order.
template <class E>
struct JsonEnum;  // specialise with: static constexpr std::array names{...};

// Stands in for a visitor when asking whether a type describes its fields.
struct JsonProbe {
  template <class F>
  void operator()(std::string_view, F&) {}
};

template <class T>
concept JsonRecord = requires(T& t, JsonProbe& probe) { T::visit(t, probe); };

// A value of a parsed document together with its position and its path for messages.
struct JsonRef {
  const Json& value;
  const PosNode& pos;
  std::string path;
};

[[noreturn]] void throw_decode_error(const JsonRef& at, std::string_view what);
std::string describe_json_type(const Json& value, const PosNode& pos);
std::string join_json_path(std::string_view parent, std::string_view key);

namespace detail {

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

std::uint64_t decode_unsigned(const JsonRef& at, std::uint64_t max);

}  // namespace detail

template <class T>
void decode_value(const JsonRef& at, T& out, FieldMode mode);

class FieldReader {
 public:
  FieldReader(const JsonRef& object, FieldMode mode) : object_(object), mode_(mode) {}

  template <class F>
  void operator()(std::string_view key, F& field) {
    const auto& members = object_.value;
    std::size_t index = 0;
    for (auto it = members.begin(); it != members.end(); ++it, ++index) {
      if (it.key() != key) continue;
      decode_value(JsonRef{it.value(), object_.pos.children[index], join_json_path(object_.path, key)},
                   field, mode_);
      return;
    }
    if (mode_ != FieldMode::required) return;  // the field keeps its default
    // An optional field may be left out even where every other field is required.
    if constexpr (detail::is_optional<F>::value)
      field.reset();
    else
      throw_decode_error(object_, "missing field \"" + std::string(key) + "\"");
  }

 private:
  const JsonRef& object_;
  FieldMode mode_;
};

template <class T>
void decode_value(const JsonRef& at, T& out, FieldMode mode) {
  if constexpr (std::is_same_v<T, bool>) {
    if (!at.value.is_boolean()) throw_decode_error(at, "expected a boolean, found " + describe_json_type(at.value, at.pos));
    out = at.value.template get<bool>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!at.value.is_string()) throw_decode_error(at, "expected a string, found " + describe_json_type(at.value, at.pos));
    out = at.value.template get_ref<const std::string&>();
  } else if constexpr (std::is_same_v<T, Json>) {
    out = at.value;
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    out = static_cast<T>(detail::decode_unsigned(at, std::numeric_limits<T>::max()));
  } else if constexpr (std::is_enum_v<T>) {
    if (!at.value.is_string()) throw_decode_error(at, "expected a string, found " + describe_json_type(at.value, at.pos));
    const auto& text = at.value.template get_ref<const std::string&>();
    std::string expected;
    for (std::size_t i = 0; i < JsonEnum<T>::names.size(); ++i) {
      if (text == JsonEnum<T>::names[i]) {
        out = static_cast<T>(i);
        return;
      }
      expected += (i ? ", " : "") + std::string(JsonEnum<T>::names[i]);
    }
    throw_decode_error(at, "unknown value \"" + text + "\", expected one of " + expected);
  } else if constexpr (detail::is_optional<T>::value) {
    if (at.value.is_null()) {
      out.reset();
    } else {
      typename T::value_type inner{};
      decode_value(at, inner, mode);
      out = std::move(inner);
    }
  } else if constexpr (detail::is_vector<T>::value) {
    if (!at.value.is_array()) throw_decode_error(at, "expected an array, found " + describe_json_type(at.value, at.pos));
    T items;
    items.reserve(at.value.size());
    for (std::size_t i = 0; i < at.value.size(); ++i) {
      typename T::value_type item{};
      decode_value(JsonRef{at.value[i], at.pos.children[i], at.path + "[" + std::to_string(i) + "]"}, item, mode);
      items.push_back(std::move(item));
    }
    out = std::move(items);
  } else if constexpr (JsonRecord<T>) {
    if (!at.value.is_object()) throw_decode_error(at, "expected an object, found " + describe_json_type(at.value, at.pos));
    T record{};
    FieldReader reader(at, mode);
    T::visit(record, reader);
    out = std::move(record);
  } else {
    static_assert(sizeof(T) == 0, "no JSON decoding for this type");
  }
}

// Decodes a whole document (text) into a record.
template <JsonRecord T>
std::expected<T, std::string> decode_record(std::string_view text, FieldMode mode) {
  auto doc = parse_json(text);
  if (!doc) return std::unexpected(doc.error());
  try {
    T record{};
    decode_value(JsonRef{doc->value, doc->pos, ""}, record, mode);
    return record;
  } catch (const JsonDecodeError& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// ---- writing ---------------------------------------------------------------

template <class T>
Json to_json(const T& value);

class FieldWriter {
 public:
  explicit FieldWriter(Json& object) : object_(object) {}
  template <class F>
  void operator()(std::string_view key, const F& field) {
    object_[std::string(key)] = to_json(field);
  }

 private:
  Json& object_;
};

template <class T>
Json to_json(const T& value) {
  if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string> || std::is_integral_v<T>) {
    return Json(value);
  } else if constexpr (std::is_enum_v<T>) {
    return Json(std::string(JsonEnum<T>::names[static_cast<std::size_t>(value)]));
  } else if constexpr (detail::is_optional<T>::value) {
    return value ? to_json(*value) : Json(nullptr);
  } else if constexpr (detail::is_vector<T>::value) {
    Json array = Json::array();
    for (const auto& item : value) array.push_back(to_json(item));
    return array;
  } else if constexpr (JsonRecord<T>) {
    Json object = Json::object();
    FieldWriter writer(object);
    T::visit(value, writer);
    return object;
  } else {
    static_assert(sizeof(T) == 0, "no JSON writing for this type");
  }
}

}  // namespace tallowmere
