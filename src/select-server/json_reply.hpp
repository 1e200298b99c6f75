#pragma once
// JSON reply bodies read into values, and those values written back as text. Every
// reply body is parsed here, so the nesting bound below holds for every value that
// comes from outside, and whole numbers keep the digits the reply wrote.

#include "utils/errors.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace select_server {

/// The deepest nesting of arrays and objects a reply may hold. Copying, comparing and
/// printing a value recurse once per level; no service's document comes near this.
inline constexpr std::size_t deepest_json_nesting = 512;

/// The most values (containers included) a reply may hold. Each costs tens of bytes in
/// memory for a few bytes of text such as "{},", so the bound on a body's size alone
/// would let a compressed reply of a few KiB take gigabytes.
inline constexpr std::size_t most_json_values = 1'000'000;

/// A reply that is no JSON, or that lacks what the caller reads.
class JsonError : public utils::Error {
 public:
  using utils::Error::Error;
};

/// A JSON text, or a value, nested deeper than `deepest_json_nesting`.
class JsonTooDeep : public JsonError {
 public:
  using JsonError::JsonError;
};

/// A JSON text of more than `most_json_values` values.
class JsonTooLarge : public JsonError {
 public:
  using JsonError::JsonError;
};

/// Parses a whole reply body (a UTF-8 byte-order mark before it is passed over). Throws
/// `nlohmann::json::exception` for a text that is no JSON, `JsonTooDeep` for one
/// nested too deeply and `JsonTooLarge` for one of too many values. An integer too long
/// for 64 bits is kept as its digits.
nlohmann::json parse_json_reply(std::string_view body);

/// Whether `value` is a number that its text wrote as an integer (digits with an
/// optional "-"), however long.
bool is_whole_number(const nlohmann::json& value);

/// `value` as compact JSON, whole numbers by their exact digits. Throws `JsonTooDeep`
/// for a value nested too deeply, which no parsed reply is.
std::string compact_json(const nlohmann::json& value);

/// The kind of `value` as error texts name it ("number", "string", "array" ...).
std::string json_type_name(const nlohmann::json& value);

}  // namespace select_server
