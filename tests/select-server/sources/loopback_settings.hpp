/*
 * Starts from the built-in settings and overwrites single fields, so a field not named here, such
 * as `github_api_base`, keeps its built-in value; the server must exist first, because its port
 * goes into the addresses.
 */
#pragma once
// Settings that point every version source at one loopback server.

#include "select-server/settings.hpp"
#include "support/https_server.hpp"

namespace select_server_test {

inline select_server::Settings loopback_settings(const test_support::HttpsServer& server) {
  select_server::Settings settings = select_server::built_in_settings();
  settings.purpur_api_base = server.base_url();
  settings.leaves_api_base = server.base_url();
  settings.leaves_1_18_2_url = server.base_url() + "/leaves-1.18.2.jar";
  settings.mohist_ci_base = server.base_url();
  settings.modrinth_api_base = server.base_url();
  settings.utils.ca_file = server.ca_file();
  return settings;
}

}  // namespace select_server_test
