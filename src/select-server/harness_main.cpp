// The tool with its built-in settings replaced by the members of a JSON file, so that
// tests can point every endpoint at a loopback server. Nothing else differs.

#include "select-server/app.hpp"

#include <nlohmann/json.hpp>

#include <exception>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: select-server-harness SETTINGS.json\n";
    return 2;
  }
  select_server::Settings settings;
  try {
    std::ifstream file(argv[1]);
    if (!file) throw std::runtime_error(std::string("cannot open ") + argv[1]);
    settings = select_server::with_overrides(select_server::built_in_settings(), nlohmann::json::parse(file));
  } catch (const std::exception& error) {
    std::cerr << "select-server-harness: " << error.what() << '\n';
    return 2;
  }
  return select_server::run(settings);
}
