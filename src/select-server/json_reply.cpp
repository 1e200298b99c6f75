#include "select-server/json_reply.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

namespace select_server {
namespace {

using nlohmann::json;

// JSON text never yields a binary value, so a binary of this private subtype can only
// be a whole number too long for 64 bits, its digits held as they were written.
constexpr json::binary_t::subtype_type long_whole_number_subtype = 0x77686f6c65;  // "whole"

bool is_long_whole_number(const json& value) {
  if (!value.is_binary()) return false;
  const auto& bytes = value.get_binary();
  return bytes.has_subtype() && bytes.subtype() == long_whole_number_subtype;
}

std::string digits_of(const json& long_whole_number) {
  const auto& bytes = long_whole_number.get_binary();
  return std::string(bytes.begin(), bytes.end());
}

// The parser hands over an integer that overflows 64 bits as a floating-point number,
// together with the token as written.
bool is_integer_token(std::string_view token) {
  if (token.starts_with('-')) token.remove_prefix(1);
  return !token.empty() &&
         std::all_of(token.begin(), token.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

[[noreturn]] void fail_too_deep(std::string_view what) {
  throw JsonTooDeep(std::string(what) + " nests deeper than " + std::to_string(deepest_json_nesting) + " levels");
}

// Builds the value of a JSON text as nlohmann's own parser does, but refuses to open
// a container beyond the nesting bound or to take a value beyond the count bound, and
// keeps long integers as their digits.
class BoundedBuilder {
 public:
  bool null() { return place(nullptr); }
  bool boolean(bool value) { return place(value); }
  bool number_integer(json::number_integer_t value) { return place(value); }
  bool number_unsigned(json::number_unsigned_t value) { return place(value); }
  bool number_float(json::number_float_t value, const json::string_t& token) {
    if (!is_integer_token(token)) return place(value);
    return place(json::binary(json::binary_t::container_type(token.begin(), token.end()), long_whole_number_subtype));
  }
  bool string(json::string_t& value) { return place(std::move(value)); }
  bool binary(json::binary_t& value) { return place(json::binary(std::move(value))); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool key(json::string_t& name) {
    key_ = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

  json take() { return std::move(root_); }

 private:
  // Where a new value goes: the root, the end of the open array, or the open object's
  // member under the last key (a repeated key keeps its last value).
  json& slot() {
    if (++values_ > most_json_values) {
      throw JsonTooLarge("the JSON text holds more than " + std::to_string(most_json_values) + " values");
    }
    if (open_.empty()) return root_;
    json& parent = *open_.back();
    if (parent.is_array()) return parent.emplace_back();
    return parent[key_];
  }

  bool place(json value) {
    slot() = std::move(value);
    return true;
  }

  bool open(json container) {
    if (open_.size() == deepest_json_nesting) fail_too_deep("the JSON text");
    json& placed = slot();
    placed = std::move(container);
    open_.push_back(&placed);
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  json root_;
  // The containers being filled, outermost first. Each lives inside its parent, which
  // gains no further element until it is closed, so the pointers stay valid.
  std::vector<json*> open_;
  std::string key_;
  std::size_t values_ = 0;
};

void write_compact(const json& value, std::string& out, std::size_t depth);

void write_object(const json& object, std::string& out, std::size_t depth) {
  out += '{';
  bool first = true;
  for (const auto& [name, member] : object.get_ref<const json::object_t&>()) {
    if (!first) out += ',';
    first = false;
    out += json(name).dump(-1, ' ', false, json::error_handler_t::replace);
    out += ':';
    write_compact(member, out, depth);
  }
  out += '}';
}

void write_array(const json& array, std::string& out, std::size_t depth) {
  out += '[';
  bool first = true;
  for (const auto& element : array) {
    if (!first) out += ',';
    first = false;
    write_compact(element, out, depth);
  }
  out += ']';
}

// `depth` counts the containers around `value`.
void write_compact(const json& value, std::string& out, std::size_t depth) {
  if (value.is_structured() && depth == deepest_json_nesting) fail_too_deep("the JSON value");
  if (value.is_object()) {
    write_object(value, out, depth + 1);
  } else if (value.is_array()) {
    write_array(value, out, depth + 1);
  } else if (is_long_whole_number(value)) {
    out += digits_of(value);
  } else {
    out += value.dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

}  // namespace

json parse_json_reply(std::string_view body) {
  BoundedBuilder builder;
  json::sax_parse(body, &builder);
  return builder.take();
}

bool is_whole_number(const json& value) { return value.is_number_integer() || is_long_whole_number(value); }

std::string compact_json(const json& value) {
  std::string out;
  write_compact(value, out, 0);
  return out;
}

std::string json_type_name(const json& value) {
  return is_long_whole_number(value) ? "number" : std::string(value.type_name());
}

}  // namespace select_server
