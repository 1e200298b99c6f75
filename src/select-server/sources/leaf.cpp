/*
 * Lists versions from repository tags and turns a chosen one into the link of a release asset. The
 * two methods share `tag_prefix`: the list cuts it off and the lookup puts it back, so the tag
 * "ver-1.21.4" is shown as "1.21.4" and asked for as "ver-1.21.4" again. The inherited `map` stays
 * empty, as both lookups are overridden.
 */
#include "select-server/sources/leaf.hpp"

#include "select-server/github/client.hpp"
#include "select-server/github/repositories.hpp"
#include "select-server/json_request.hpp"
#include "utils/unicode.hpp"

namespace select_server {
namespace {

constexpr std::string_view repository_name = "Winds-Studio/Leaf";
constexpr std::string_view tag_prefix = "ver-";
// Must stay lower case: it is compared with names already lowered, so "Leaf-1.21.jar" matches.
constexpr std::string_view asset_prefix = "leaf";

}  // namespace

Leaf::Leaf(const Settings& settings)
    : SelectNode("超高性能插件核心(Leaf)(1.19+)", VersionMap{}), settings_(settings) {}

std::vector<std::string> Leaf::get_version_list() {
  github::Client client(github::client_options(settings_));
  const auto repository = github::repository(client, repository_name);
  auto tags = github::tags(client, repository);
  std::vector<std::string> versions;
  // Tags without the prefix are passed over, so a repository with none that match gives an empty
  // list, not an error.
  while (const auto tag = tags.next()) {
    const std::string name = text(member(*tag, "name"), "name");
    // The prefix is ASCII, so its four characters are its four bytes.
    if (name.starts_with(tag_prefix)) versions.push_back(name.substr(tag_prefix.size()));
  }
  return versions;
}

Url Leaf::get_url_by_version(const std::string& ver) {
  github::Client client(github::client_options(settings_));
  const auto repository = github::repository(client, repository_name);
  const auto release = github::release_by_tag(client, repository, std::string(tag_prefix) + ver);
  auto assets = github::assets(client, release);
  while (const auto asset = assets.next()) {
    const std::string name = text(member(*asset, "name"), "name");
    if (utils::unicode::to_lower(name).starts_with(asset_prefix)) {
      return text(member(*asset, "browser_download_url"), "browser_download_url");
    }
  }
  // Reached when the release has no assets as well as when no name matches.
  return std::nullopt;
}

}  // namespace select_server
