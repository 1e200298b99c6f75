#include "select-server/json_request.hpp"

#include "utils/http.hpp"

namespace select_server {

nlohmann::json json_request(const std::string& url, const std::string& ca_file) {
  utils::http::Request request;
  request.url = url;
  request.ca_file = ca_file;
  const utils::http::Reply reply = utils::http::get(request);
  try {
    return nlohmann::json::parse(reply.body);
  } catch (const nlohmann::json::exception&) {
    utils::rethrow_as<JsonError>("the reply of " + url + " is no JSON (status " + std::to_string(reply.status) + ")");
  }
}

const nlohmann::json& member(const nlohmann::json& value, std::string_view name) {
  if (!value.is_object()) {
    throw JsonError("expected an object with the member '" + std::string(name) + "', got " +
                    std::string(value.type_name()));
  }
  const auto found = value.find(name);
  if (found == value.end()) throw JsonError("missing member '" + std::string(name) + "'");
  return *found;
}

const nlohmann::json& element(const nlohmann::json& value, std::size_t index) {
  if (!value.is_array()) throw JsonError("expected a list, got " + std::string(value.type_name()));
  if (index >= value.size()) {
    throw JsonError("list index out of range: " + std::to_string(index) + " in a list of " +
                    std::to_string(value.size()));
  }
  return value.at(index);
}

const nlohmann::json& last_element(const nlohmann::json& value) {
  if (!value.is_array()) throw JsonError("expected a list, got " + std::string(value.type_name()));
  if (value.empty()) throw JsonError("list index out of range: the list is empty");
  return value.back();
}

std::string text(const nlohmann::json& value, std::string_view what) {
  if (!value.is_string()) {
    throw JsonError("expected text for '" + std::string(what) + "', got " + std::string(value.type_name()));
  }
  return value.get<std::string>();
}

std::string plain_text(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace select_server
