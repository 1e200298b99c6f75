#include "select-server/sources/cardboard.hpp"

#include <optional>

namespace select_server {
namespace {

// The file marked primary; when none is, the first file is the primary one.
const nlohmann::json& primary_file(const nlohmann::json& files) {
  const nlohmann::json& first = element(files, 0, "files");
  for (const auto& file : files) {
    if (!file.is_object()) continue;
    const auto primary = file.find("primary");
    if (primary != file.end() && primary->is_boolean() && primary->get<bool>()) return file;
  }
  return first;
}

}  // namespace

CardBoard::CardBoard(const Settings& settings)
    : SelectNode("Fabric混合", VersionMap{}), api_{settings.modrinth_api_base, settings.utils.ca_file} {}

std::vector<std::string> CardBoard::get_version_list() {
  constexpr std::string_view path = "/v2/project/cardboard/version";
  const nlohmann::json reply = api_.get(path);
  for (const auto& build : walkable_list(reply, path)) store_links(build);
  return SelectNode::get_version_list();
}

void CardBoard::store_links(const nlohmann::json& build) {
  // "files" is read only for a build that brings a new version: older builds may lack it.
  std::optional<std::string> link;
  for (const std::string& game : texts(member(build, "game_versions"), "game_versions")) {
    if (map.contains(game)) continue;
    if (!link) link = text(member(primary_file(member(build, "files")), "url"), "url");
    map.insert(game, *link);
  }
}

}  // namespace select_server
