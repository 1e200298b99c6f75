#pragma once
// The repository, tag, release and asset requests of the GitHub REST API.

#include "select-server/github/client.hpp"
#include "select-server/github/paged_list.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace select_server::github {

/// The repository document of "owner/name".
nlohmann::json repository(Client& client, std::string_view full_name);

/// The repository's tags, read page by page.
PagedList tags(Client& client, const nlohmann::json& repository);

/// The release document of the tag `tag_name`, which goes into the path escaped.
nlohmann::json release_by_tag(Client& client, const nlohmann::json& repository, std::string_view tag_name);

/// The release's assets, read page by page.
PagedList assets(Client& client, const nlohmann::json& release);

}  // namespace select_server::github
