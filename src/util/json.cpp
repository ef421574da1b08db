#include "util/json.h"

#include <iterator>
#include <unordered_set>

namespace tallowmere {
namespace {

constexpr std::size_t kMaxDepth = 512;

// Where the parser's reading head is. nlohmann 3.11 hands no positions to a
// SAX handler, so the input iterator counts lines and columns as it advances.
struct ReadHead {
  const char* at = nullptr;
  const char* end = nullptr;
  JsonPos now;
  JsonPos before;  // position of the character read before the last one
};

class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* p, ReadHead* head) : p_(p), head_(head) {}

  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    if (head_) {
      head_->before = head_->now;
      if (*p_ == '\n') {
        ++head_->now.line;
        head_->now.column = 0;
      } else {
        ++head_->now.column;
      }
      head_->at = p_ + 1;
    }
    ++p_;
    return *this;
  }
  CountingIterator operator++(int) {
    auto copy = *this;
    ++*this;
    return copy;
  }
  bool operator==(const CountingIterator& other) const { return p_ == other.p_; }

 private:
  const char* p_ = nullptr;
  ReadHead* head_ = nullptr;
};

std::string position_suffix(JsonPos pos) {
  return " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

// Builds the value and its position tree in one pass, refusing duplicate keys.
class DocumentBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  DocumentBuilder(JsonDocument& doc, ReadHead& head) : doc_(doc), head_(head) {}

  bool null() { return add(Json(nullptr), here()); }
  bool boolean(bool v) { return add(Json(v), here()); }
  bool number_integer(number_integer_t v) { return add(Json(v), number_end()); }
  bool number_unsigned(number_unsigned_t v) { return add(Json(v), number_end()); }
  bool number_float(number_float_t v, const string_t& raw) {
    if (!add(Json(v), number_end())) return false;
    last_pos_->raw = raw;
    return true;
  }
  bool string(string_t& v) { return add(Json(std::move(v)), here()); }
  bool binary(binary_t&) { return fail("binary values are not JSON", here()); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    auto& seen = keys_.back();
    if (!seen.insert(k).second) return fail("duplicate key \"" + k + "\"", here());
    pending_key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // nlohmann's text carries its own position before the description; keep
    // only the description and put our position at the end.
    std::string text = ex.what();
    auto mark = text.find("parse error");
    auto colon = mark == std::string::npos ? std::string::npos : text.find(": ", mark);
    if (colon != std::string::npos) text = text.substr(colon + 2);
    return fail(text, head_.now);
  }

  const std::string& error() const { return error_; }

 private:
  JsonPos here() const { return head_.now; }
  // The lexer reads one character past a number (then un-reads it), except at
  // the end of the input.
  JsonPos number_end() const { return head_.at == head_.end ? head_.now : head_.before; }

  bool fail(std::string message, JsonPos pos) {
    if (error_.empty()) error_ = std::move(message) + position_suffix(pos);
    return false;
  }

  bool add(Json value, JsonPos pos) {
    if (values_.empty()) {
      doc_.value = std::move(value);
      doc_.pos.pos = pos;
      last_value_ = &doc_.value;
      last_pos_ = &doc_.pos;
      return true;
    }
    Json& parent = *values_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      last_value_ = &parent.back();
    } else {
      // Keys are already known to be unique: append without the map's linear search.
      auto& members = static_cast<std::vector<std::pair<const std::string, Json>>&>(
          parent.get_ref<Json::object_t&>());
      members.emplace_back(std::move(pending_key_), std::move(value));
      last_value_ = &members.back().second;
    }
    auto& siblings = positions_.back()->children;
    siblings.push_back(PosNode{pos, {}, {}});
    last_pos_ = &siblings.back();
    return true;
  }

  bool open(Json container) {
    if (values_.size() >= kMaxDepth)
      return fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels", here());
    const bool is_object = container.is_object();
    add(std::move(container), here());
    values_.push_back(last_value_);
    positions_.push_back(last_pos_);
    if (is_object) keys_.emplace_back();
    return true;
  }

  bool close() {
    if (values_.back()->is_object()) keys_.pop_back();
    values_.pop_back();
    positions_.pop_back();
    return true;
  }

  JsonDocument& doc_;
  ReadHead& head_;
  std::vector<Json*> values_;
  std::vector<PosNode*> positions_;
  std::vector<std::unordered_set<std::string>> keys_;
  std::string pending_key_;
  Json* last_value_ = nullptr;
  PosNode* last_pos_ = nullptr;
  std::string error_;
};

}  // namespace

std::expected<JsonDocument, std::string> parse_json(std::string_view text) {
  JsonDocument doc;
  ReadHead head{text.data(), text.data() + text.size(), {}, {}};
  DocumentBuilder builder(doc, head);
  CountingIterator first(text.data(), &head);
  CountingIterator last(text.data() + text.size(), nullptr);
  const bool ok = Json::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json, true);
  if (!ok) {
    if (!builder.error().empty()) return std::unexpected(builder.error());
    return std::unexpected("invalid JSON" + position_suffix(head.now));
  }
  return doc;
}

std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump_pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

void throw_decode_error(const JsonRef& at, std::string_view what) {
  std::string message;
  if (!at.path.empty()) message = at.path + ": ";
  message += what;
  message += position_suffix(at.pos.pos);
  throw JsonDecodeError(message);
}

std::string describe_json_type(const Json& value, const PosNode& pos) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case Json::value_t::string: return "a string";
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer: return "the number " + value.dump();
    case Json::value_t::number_float: return "the number " + (pos.raw.empty() ? value.dump() : pos.raw);
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    default: return "an unsupported value";
  }
}

std::string join_json_path(std::string_view parent, std::string_view key) {
  if (parent.empty()) return std::string(key);
  return std::string(parent) + "." + std::string(key);
}

namespace detail {

std::uint64_t decode_unsigned(const JsonRef& at, std::uint64_t max) {
  const auto range = "an integer in 0.." + std::to_string(max);
  if (at.value.is_number_unsigned()) {
    const auto v = at.value.get<std::uint64_t>();
    if (v > max) throw_decode_error(at, "expected " + range + ", found " + std::to_string(v));
    return v;
  }
  throw_decode_error(at, "expected " + range + ", found " + describe_json_type(at.value, at.pos));
}

}  // namespace detail
}  // namespace tallowmere
