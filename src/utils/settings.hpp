#pragma once
// The built-in settings of the helper library. The shipping values live in
// settings.cpp; tests replace them to point every endpoint at a loopback server.

#include <string>

namespace utils {

struct Settings {
  std::string author_name;         ///< banner line 2
  std::string repository_address;  ///< banner line 3
  std::string banner_line4;        ///< the licence notice under the banner
  std::string usage_counter_base;  ///< scheme and host; "/get/@:Vossel-Script" follows
  std::string github_web_host;     ///< URLs on this exact host go through the mirror
  std::string github_mirror_base;  ///< ends in "/"; the whole GitHub URL follows it
  std::string ca_file;             ///< PEM file trusted in place of the system store; empty: the system store
};

/// The values the shipping tool runs with.
Settings built_in_settings();

}  // namespace utils
