#pragma once
// What the tests of the version sources share: settings that point every source at one
// loopback server, replies shaped as the services send them, and the text of the error
// a call raises.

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

// A file of a Modrinth API v2 version, as served in December 2026.
inline std::string modrinth_file(const std::string& url, bool primary) {
  return R"({"hashes":{"sha512":"cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce)"
         R"(47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e",)"
         R"("sha1":"da39a3ee5e6b4b0d3255bfef95601890afd80709"},)"
         R"("url":")" + url + R"(","filename":"cardboard.jar","primary":)" + (primary ? "true" : "false") +
         R"(,"size":1097270,"file_type":null})";
}

// A Modrinth API v2 version, as served in December 2026.
inline std::string modrinth_version(const std::string& game_versions, const std::string& files) {
  return R"({"name":"CardBoard","version_number":"1.20.4-3","changelog":"","dependencies":[],"game_versions":)" +
         game_versions +
         R"(,"version_type":"release","loaders":["fabric"],"featured":false,"status":"listed","requested_status":null,)"
         R"("id":"IIJJKKLL","project_id":"AABBCCDD","author_id":"EEFFGGHH","date_published":"2026-12-01T10:00:00Z",)"
         R"("downloads":1200,"changelog_url":null,"files":)" +
         files + "}";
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
