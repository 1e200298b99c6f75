#pragma once
// What the tests of the version sources share: settings that point every source at one
// loopback server, and the text of the error a call raises.

#include "select-server/json_request.hpp"
#include "select-server/settings.hpp"
#include "support/https_server.hpp"

#include <string>

namespace select_server_test {

inline select_server::Settings loopback_settings(const test_support::HttpsServer& server) {
  select_server::Settings settings = select_server::built_in_settings();
  settings.purpur_api_base = server.base_url();
  settings.leaves_api_base = server.base_url();
  settings.leaves_1_18_2_url = server.base_url() + "/leaves-1.18.2.jar";
  settings.mohist_api_base = server.base_url();
  settings.modrinth_api_base = server.base_url();
  settings.utils.ca_file = server.ca_file();
  return settings;
}

/// The text of the `JsonError` that `call` raises, or "no error".
template <class Call>
std::string json_error_of(Call&& call) {
  try {
    call();
  } catch (const select_server::JsonError& error) {
    return error.what();
  }
  return "no error";
}

}  // namespace select_server_test
