#pragma once
// JSON requests: a GET with the client's default headers whose whole body is parsed as
// JSON whatever the reply status, and checked access to what the reply holds.

#include "select-server/json_reply.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace select_server {

/// GETs `url` (trusting `ca_file` when it is not empty) and parses the whole body.
/// Transport failures propagate; a body that is no JSON, or nests too deeply, raises
/// `JsonError` with the parser's error as its cause.
nlohmann::json json_request(const std::string& url, const std::string& ca_file);

/// A web API read through JSON requests: the base URL its paths are appended to and
/// the CA file its requests trust.
struct JsonApi {
  std::string base;
  std::string ca_file;

  /// The JSON request of `base` followed by `path`.
  nlohmann::json get(std::string_view path) const;
};

/// The member `name` of an object; `JsonError` when `value` is no object or lacks it.
const nlohmann::json& member(const nlohmann::json& value, std::string_view name);

/// A list; `JsonError` naming `what` when `value` is no list.
const nlohmann::json& list(const nlohmann::json& value, std::string_view what);

/// A value walked as a list: a list itself, an empty list for an empty object or an
/// empty text (which hold nothing to walk); `JsonError` naming `what` otherwise.
const nlohmann::json& walkable_list(const nlohmann::json& value, std::string_view what);

/// The element at `index` of a list; `JsonError` naming `what` when `value` is no list
/// or too short.
const nlohmann::json& element(const nlohmann::json& value, std::size_t index, std::string_view what = "");

/// The last element of a list; `JsonError` naming `what` when `value` is no list or is
/// empty.
const nlohmann::json& last_element(const nlohmann::json& value, std::string_view what = "");

/// A text value; `JsonError` naming `what` when `value` is no text.
std::string text(const nlohmann::json& value, std::string_view what);

/// The texts of the list `value`, in its order; `JsonError` naming `what` when it is
/// no list or holds anything but text.
std::vector<std::string> texts(const nlohmann::json& value, std::string_view what);

/// The plain text form of a value: a text unchanged, anything else as compact JSON, so
/// a whole number by the exact digits of its reply.
std::string plain_text(const nlohmann::json& value);

}  // namespace select_server
