#include "select-server/installers/neoforge.hpp"

#include "select-server/installers/newest_entry.hpp"
#include "select-server/json_request.hpp"

#include "utils/console.hpp"
#include "utils/utils.hpp"

#include <nlohmann/json.hpp>

namespace select_server {
namespace {

constexpr const char* installer_file = "neoforge-installer.jar";
// NeoForge's builds for 1.20.1 still carry the older Forge artifact name.
constexpr std::string_view forge_era_game_version = "1.20.1";

Outcome install(const installers::Endpoints& endpoints, const std::string& version) {
  installers::refuse_unsafe_version(version);
  const nlohmann::json versions =
      json_request(installers::mirror_url(endpoints.mirror_base, "/neoforge/list/", version), endpoints.ca_file);
  const nlohmann::json& entry = installers::newest_entry(versions, version);
  // The mirror names the installer by "version" as it lists it.
  const std::string installer_url = installers::mirror_url(
      endpoints.mirror_base, "/neoforge/version/", text(member(entry, "version"), "version"), "/download/installer.jar");
  utils::download(installer_url, installer_file);
  installers::download_server_jar(endpoints, version);
  utils::console::print_line("开始安装");
  return installers::run_installer_and_clean_up(
      installer_file, installers::server_jar_file(version),
      [&] { return installers::neoforge_reference_url(endpoints.maven_base, entry); }, endpoints.ca_file);
}

}  // namespace

NeoForge::NeoForge(const Settings& settings)
    : SelectNode("NeoForge", VersionMap{}),
      endpoints_{settings.minecraft_mirror_base, settings.neoforge_maven_base, settings.utils.ca_file} {}

Action NeoForge::download(const std::string& version) {
  return [endpoints = endpoints_, version] { return install(endpoints, version); };
}

namespace installers {

std::string neoforge_reference_url(const std::string& maven_base, const nlohmann::json& entry) {
  std::string version = text(member(entry, "version"), "version");
  const std::string game_version = text(member(entry, "mcversion"), "mcversion");
  if (game_version != forge_era_game_version) {
    if (version.empty()) throw JsonError("the version entry names no NeoForge artifact");
    return maven_sha1_url(maven_base, "net/neoforged/neoforge", version, "neoforge-" + version + "-installer.jar");
  }
  version = without_game_version(version, game_version);
  if (version.empty()) throw JsonError("the version entry names no NeoForge artifact");
  const std::string coordinate = game_version + "-" + version;
  return maven_sha1_url(maven_base, "net/neoforged/forge", coordinate, "forge-" + coordinate + "-installer.jar");
}

}  // namespace installers
}  // namespace select_server
