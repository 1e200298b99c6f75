#pragma once
// The built-in settings of the selection tool: endpoints and fixed links. The shipping
// values live in settings.cpp; the test harness replaces any of them from JSON.

#include "utils/settings.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace select_server {

struct Settings {
  utils::Settings utils;  ///< the helper library's own settings

  // Fixed links of the menu tree.
  std::string plugin1122_url;  ///< "MC 版本1.12.2" plugin core
  std::string panda_url;       ///< "PVP服务器", a pandaspigot jar
  std::string sport_url;       ///< "生存服务器", a 1.8.8 survival core
  std::string forge1710_url;   ///< "MC 版本 1.7.10" hybrid core
  std::string forge1122_url;   ///< "MC 版本 1.12.2" hybrid core

  // Version sources.
  std::string purpur_api_base;
  std::string leaves_api_base;
  std::string leaves_1_18_2_url;
  std::string mohist_api_base;
  std::string modrinth_api_base;
  std::string github_api_base;

  // Installer nodes.
  std::string minecraft_mirror_base;
  std::string forge_maven_base;
  std::string neoforge_maven_base;
};

/// The values the shipping tool runs with.
Settings built_in_settings();

/// `settings` with each member of the JSON object `overrides` put in place, named as
/// the fields above are ("ca_file" and the library's settings included). An unknown
/// member or a value that is no text fails.
Settings with_overrides(Settings settings, const nlohmann::json& overrides);

}  // namespace select_server
