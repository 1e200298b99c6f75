#include "select-server/json_request.hpp"

#include "utils/http.hpp"

namespace select_server {
namespace {

// "'builds'" for a named value, "a list" otherwise, for the texts below.
std::string name_or(std::string_view what, std::string_view fallback) {
  return what.empty() ? std::string(fallback) : "'" + std::string(what) + "'";
}

void require_list(const nlohmann::json& value, std::string_view what) {
  if (!value.is_array()) {
    throw JsonError("expected a list" + (what.empty() ? "" : " for '" + std::string(what) + "'") + ", got " +
                    json_type_name(value));
  }
}

[[noreturn]] void fail_as_unreadable(const std::string& url, long status) {
  utils::rethrow_as<JsonError>("the reply of " + url + " is no JSON (status " + std::to_string(status) + ")");
}

}  // namespace

nlohmann::json json_request(const std::string& url, const std::string& ca_file) {
  utils::http::Request request;
  request.url = url;
  request.ca_file = ca_file;
  const utils::http::Reply reply = utils::http::get(request);
  try {
    return parse_json_reply(reply.body);
  } catch (const nlohmann::json::exception&) {
    fail_as_unreadable(url, reply.status);
  } catch (const JsonError&) {
    // Too deep or too large: unreadable like any other text that is no JSON.
    fail_as_unreadable(url, reply.status);
  }
}

nlohmann::json JsonApi::get(std::string_view path) const { return json_request(base + std::string(path), ca_file); }

const nlohmann::json& member(const nlohmann::json& value, std::string_view name) {
  if (!value.is_object()) {
    throw JsonError("expected an object with the member '" + std::string(name) + "', got " + json_type_name(value));
  }
  const auto found = value.find(name);
  if (found == value.end()) throw JsonError("missing member '" + std::string(name) + "'");
  return *found;
}

const nlohmann::json& list(const nlohmann::json& value, std::string_view what) {
  require_list(value, what);
  return value;
}

const nlohmann::json& walkable_list(const nlohmann::json& value, std::string_view what) {
  // Static because the function returns a reference to it, which has to stay valid after the call.
  static const nlohmann::json nothing = nlohmann::json::array();
  if (value.is_object() && value.empty()) return nothing;
  if (value.is_string() && value.get_ref<const std::string&>().empty()) return nothing;
  return list(value, what);
}

const nlohmann::json& element(const nlohmann::json& value, std::size_t index, std::string_view what) {
  require_list(value, what);
  // An empty list gets its own wording. Otherwise index 3 in an unnamed list of 2 reads "3 in a
  // list of 2".
  if (value.empty()) throw JsonError("list index out of range: " + name_or(what, "the list") + " is empty");
  if (index >= value.size()) {
    throw JsonError("list index out of range: " + std::to_string(index) + " in " + name_or(what, "a list") +
                    " of " + std::to_string(value.size()));
  }
  return value.at(index);
}

const nlohmann::json& last_element(const nlohmann::json& value, std::string_view what) {
  require_list(value, what);
  // This check must come first, since `back()` on an empty array is undefined.
  if (value.empty()) throw JsonError("list index out of range: " + name_or(what, "the list") + " is empty");
  return value.back();
}

std::string text(const nlohmann::json& value, std::string_view what) {
  if (!value.is_string()) {
    throw JsonError("expected text for '" + std::string(what) + "', got " + json_type_name(value));
  }
  return value.get<std::string>();
}

std::vector<std::string> texts(const nlohmann::json& value, std::string_view what) {
  std::vector<std::string> result;
  // One item that is no text fails the whole call; no partial result is returned.
  for (const auto& item : list(value, what)) result.push_back(text(item, what));
  return result;
}

std::string plain_text(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : compact_json(value);
}

}  // namespace select_server
