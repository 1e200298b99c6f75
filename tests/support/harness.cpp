#include "support/harness.hpp"

#include "support/https_server.hpp"

namespace test_support {

std::string harness_path() { return HARNESS_PATH; }

namespace {

// Every endpoint a test does not name points at a closed loopback port, so a forgotten
// setting fails fast instead of reaching for a real host.
constexpr const char* endpoint_settings[] = {
    "usage_counter_base", "github_mirror_base", "plugin1122_url", "panda_url", "sport_url",
    "forge1710_url", "forge1122_url", "purpur_api_base", "leaves_api_base", "leaves_1_18_2_url",
    "mohist_api_base", "modrinth_api_base", "github_api_base", "minecraft_mirror_base",
    "forge_maven_base", "neoforge_maven_base"};

}  // namespace

LaunchOptions harness_launch(const TempDir& dir, nlohmann::json settings) {
  if (!settings.contains("ca_file")) settings["ca_file"] = TestCertificates::shared().ca_file();
  const std::string nowhere = "https://127.0.0.1:" + std::to_string(closed_port());
  for (const char* name : endpoint_settings) {
    if (settings.contains(name)) continue;
    // The mirror's base ends in "/" so that a whole URL can follow it.
    settings[name] = std::string(name) == "github_mirror_base" ? nowhere + "/" : nowhere;
  }
  const std::filesystem::path settings_file = dir / "SETTINGS.json";
  write_file(settings_file, settings.dump(2));
  LaunchOptions options;
  options.argv = {harness_path(), settings_file.string()};
  options.working_directory = dir.path();
  return options;
}

}  // namespace test_support
