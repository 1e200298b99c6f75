#include "select-server/settings.hpp"

#include "utils/errors.hpp"

#include <nlohmann/json.hpp>

#include <map>

namespace select_server {

Settings built_in_settings() {
  Settings settings;
  settings.utils = utils::built_in_settings();

  // Official downloads of the fixed-link cores; none can be checked from a build machine.
  // Paper 1.12.2, build 1620, from Paper's content-addressed download store (its older
  // download API is switched off).
  settings.plugin1122_url =
      "https://fill-data.papermc.io/v1/objects/3a2041807f492dcdc34ebb324a287414946e3e05ec3df6fd03f5b5f7d9afc210/"
      "paper-1.12.2-1620.jar";
  // PandaSpigot 1.8.8, its latest build (answered with a relative redirect).
  settings.panda_url =
      "https://downloads.hpfxd.com/v2/projects/pandaspigot/versions/1.8.8/builds/latest/downloads/paperclip";
  // Paper 1.8.8, build 445, from the same store.
  settings.sport_url =
      "https://fill-data.papermc.io/v1/objects/7ff6d2cec671ef0d95b3723b5c92890118fb882d73b7f8fa0a2cd31d97c55f86/"
      "paper-1.8.8-445.jar";
  // Crucible 5.4 for 1.7.10, a GitHub release asset (so it goes through the mirror).
  settings.forge1710_url = "https://github.com/CrucibleMC/Crucible/releases/download/v5.4/Crucible-1.7.10-5.4.jar";
  // CatServer's universal build, where the project's README points.
  settings.forge1122_url = "https://catserver.moe/download/universal";

  settings.purpur_api_base = "https://api.purpurmc.org";
  settings.leaves_api_base = "https://api.leavesmc.org";
  // Leaves 1.18.2, a GitHub release asset of the project. The project publishes no
  // official 1.18.2 build, so this link is not expected to serve one.
  settings.leaves_1_18_2_url = "https://github.com/LeavesMC/Leaves/releases/download/1.18.2/Leaves-1.18.2.jar";
  settings.mohist_api_base = "https://api.mohistmc.com";
  settings.modrinth_api_base = "https://api.modrinth.com";
  settings.github_api_base = "https://api.github.com";

  settings.minecraft_mirror_base = "https://bmclapi2.bangbang93.com";
  settings.forge_maven_base = "https://maven.minecraftforge.net";
  settings.neoforge_maven_base = "https://maven.neoforged.net/releases";
  return settings;
}

Settings with_overrides(Settings settings, const nlohmann::json& overrides) {
  const std::map<std::string, std::string*, std::less<>> fields = {
      {"author_name", &settings.utils.author_name},
      {"repository_address", &settings.utils.repository_address},
      {"banner_line4", &settings.utils.banner_line4},
      {"usage_counter_base", &settings.utils.usage_counter_base},
      {"github_web_host", &settings.utils.github_web_host},
      {"github_mirror_base", &settings.utils.github_mirror_base},
      {"ca_file", &settings.utils.ca_file},
      {"plugin1122_url", &settings.plugin1122_url},
      {"panda_url", &settings.panda_url},
      {"sport_url", &settings.sport_url},
      {"forge1710_url", &settings.forge1710_url},
      {"forge1122_url", &settings.forge1122_url},
      {"purpur_api_base", &settings.purpur_api_base},
      {"leaves_api_base", &settings.leaves_api_base},
      {"leaves_1_18_2_url", &settings.leaves_1_18_2_url},
      {"mohist_api_base", &settings.mohist_api_base},
      {"modrinth_api_base", &settings.modrinth_api_base},
      {"github_api_base", &settings.github_api_base},
      {"minecraft_mirror_base", &settings.minecraft_mirror_base},
      {"forge_maven_base", &settings.forge_maven_base},
      {"neoforge_maven_base", &settings.neoforge_maven_base},
  };
  if (!overrides.is_object()) throw utils::Error("the settings must be a JSON object");
  for (const auto& [name, value] : overrides.items()) {
    const auto field = fields.find(name);
    if (field == fields.end()) throw utils::Error("unknown setting \"" + name + "\"");
    if (!value.is_string()) throw utils::Error("the setting \"" + name + "\" must be text");
    *field->second = value.get<std::string>();
  }
  return settings;
}

}  // namespace select_server
