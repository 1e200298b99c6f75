/*
 * Builds the API's URLs and passes them to the client. A repository is looked up by its name; the
 * other requests extend the "url" member of a document the caller already holds.
 */
#include "select-server/github/repositories.hpp"

#include "select-server/github/endpoint.hpp"
#include "select-server/json_request.hpp"

#include <string>

namespace select_server::github {
namespace {

std::string api_url_of(const nlohmann::json& document) { return text(member(document, "url"), "url"); }

}  // namespace

nlohmann::json repository(Client& client, std::string_view full_name) {
  return client.get("/repos/" + std::string(full_name));
}

PagedList tags(Client& client, const nlohmann::json& repository) {
  return PagedList(client, api_url_of(repository) + "/tags");
}

nlohmann::json release_by_tag(Client& client, const nlohmann::json& repository, std::string_view tag_name) {
  // Slashes in a tag stay as they are, while "v1+2" becomes "v1%2B2".
  return client.get(api_url_of(repository) + "/releases/tags/" + escape_path(tag_name));
}

PagedList assets(Client& client, const nlohmann::json& release) {
  return PagedList(client, api_url_of(release) + "/assets");
}

}  // namespace select_server::github
