#include "select-server/installers/neoforge.hpp"

#include "select-server/json_request.hpp"

#include "utils/console.hpp"
#include "utils/unicode.hpp"
#include "utils/utils.hpp"

#include <nlohmann/json.hpp>

namespace select_server {
namespace {

constexpr const char* installer_file = "neoforge-installer.jar";
constexpr std::size_t prefix_length = 9;

Outcome install(const installers::Endpoints& endpoints, const std::string& version) {
  installers::refuse_unsafe_version(version);
  const nlohmann::json versions =
      json_request(installers::mirror_url(endpoints.mirror_base, "/neoforge/list/", version), endpoints.ca_file);
  const nlohmann::json& entry = last_element(versions);
  const std::string build = text(member(entry, "rawVersion"), "rawVersion");
  const std::string installer_url = installers::mirror_url(
      endpoints.mirror_base, "/neoforge/version/", installers::neoforge_version(build), "/download/installer.jar");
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

std::string neoforge_version(const std::string& raw_version) {
  return utils::unicode::drop_first(raw_version, prefix_length);
}

std::string neoforge_reference_url(const std::string& maven_base, const nlohmann::json& entry) {
  const std::string version = neoforge_version(text(member(entry, "rawVersion"), "rawVersion"));
  const std::string game_version = text(member(entry, "mcversion"), "mcversion");
  if (version.empty()) throw JsonError("the version entry names no NeoForge artifact");
  if (game_version == "1.20.1") {
    const std::string coordinate = "1.20.1-" + version;
    return maven_sha1_url(maven_base, "net/neoforged/forge", coordinate, "forge-" + coordinate + "-installer.jar");
  }
  return maven_sha1_url(maven_base, "net/neoforged/neoforge", version, "neoforge-" + version + "-installer.jar");
}

}  // namespace installers
}  // namespace select_server
