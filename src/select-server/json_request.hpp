#pragma once
// JSON requests: a GET with the client's default headers whose whole body is parsed as
// JSON whatever the reply status, and checked access to what the reply holds.

#include "utils/errors.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace select_server {

/// A reply that is no JSON, or that lacks what the caller reads.
class JsonError : public utils::Error {
 public:
  using utils::Error::Error;
};

/// GETs `url` (trusting `ca_file` when it is not empty) and parses the whole body.
/// Transport failures propagate; a body that is no JSON raises `JsonError` with the
/// parser's error as its cause.
nlohmann::json json_request(const std::string& url, const std::string& ca_file);

/// The member `name` of an object; `JsonError` when `value` is no object or lacks it.
const nlohmann::json& member(const nlohmann::json& value, std::string_view name);

/// The element at `index` of a list; `JsonError` when `value` is no list or too short.
const nlohmann::json& element(const nlohmann::json& value, std::size_t index);

/// The last element of a list; `JsonError` when `value` is no list or is empty.
const nlohmann::json& last_element(const nlohmann::json& value);

/// A text value; `JsonError` naming `what` when `value` is no text.
std::string text(const nlohmann::json& value, std::string_view what);

/// The plain text form of a value: a text unchanged, anything else as compact JSON.
std::string plain_text(const nlohmann::json& value);

}  // namespace select_server
