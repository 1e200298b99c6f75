/*
 * Installs a Forge server for one game version: it asks the mirror for the builds, takes one
 * entry, downloads the installer and the server jar, and leaves checking, running and removal to
 * the shared installer code. The same entry supplies both the build to download and the URL of the
 * checksum for it.
 */
#include "select-server/installers/forge.hpp"

#include "select-server/installers/newest_entry.hpp"
#include "select-server/json_request.hpp"

#include "utils/console.hpp"
#include "utils/utils.hpp"

#include <nlohmann/json.hpp>

namespace select_server {
namespace {

constexpr const char* installer_file = "forge-installer.jar";

Outcome install(const installers::Endpoints& endpoints, const std::string& version) {
  // Comes before any request or download, because the version becomes part of a file name.
  installers::refuse_unsafe_version(version);
  const nlohmann::json builds =
      json_request(installers::mirror_url(endpoints.mirror_base, "/forge/minecraft/", version), endpoints.ca_file);
  const nlohmann::json& entry = installers::newest_entry(builds, version);
  const std::string build = plain_text(member(entry, "build"));
  utils::console::print_line("开始下载");
  utils::download(installers::mirror_url(endpoints.mirror_base, "/forge/download/", build), installer_file);
  installers::download_server_jar(endpoints, version);
  // The reference URL is built inside the call, so an entry that names no artifact cannot throw
  // before the clean-up is in charge of both files.
  return installers::run_installer_and_clean_up(
      installer_file, installers::server_jar_file(version),
      [&] { return installers::forge_reference_url(endpoints.maven_base, entry); }, endpoints.ca_file);
}

}  // namespace

Forge::Forge(const Settings& settings)
    : SelectNode("Forge", VersionMap{}),
      endpoints_{settings.minecraft_mirror_base, settings.forge_maven_base, settings.utils.ca_file} {}

Action Forge::download(const std::string& version) {
  // Both are captured by value, so the action does not depend on this node's lifetime.
  return [endpoints = endpoints_, version] { return install(endpoints, version); };
}

namespace installers {

std::string forge_reference_url(const std::string& maven_base, const nlohmann::json& entry) {
  const std::string game_version = text(member(entry, "mcversion"), "mcversion");
  const std::string forge_version = text(member(entry, "version"), "version");
  if (game_version.empty() || forge_version.empty()) throw JsonError("the build entry names no Forge artifact");
  std::string coordinate = game_version + "-" + forge_version;
  if (entry.contains("branch") && !entry.at("branch").is_null()) {
    const std::string branch = text(entry.at("branch"), "branch");
    if (!branch.empty()) coordinate += "-" + branch;
  }
  // With "1.7.10", "10.1" and the branch "x" the coordinate is `1.7.10-10.1-x` and the file
  // `forge-1.7.10-10.1-x-installer.jar`.
  return maven_sha1_url(maven_base, "net/minecraftforge/forge", coordinate, "forge-" + coordinate + "-installer.jar");
}

}  // namespace installers
}  // namespace select_server
