#include "support/harness.hpp"

#include "support/https_server.hpp"

namespace test_support {

std::string harness_path() { return HARNESS_PATH; }

LaunchOptions harness_launch(const TempDir& dir, nlohmann::json settings) {
  if (!settings.contains("ca_file")) settings["ca_file"] = TestCertificates::shared().ca_file();
  const std::filesystem::path settings_file = dir / "SETTINGS.json";
  write_file(settings_file, settings.dump(2));
  LaunchOptions options;
  options.argv = {harness_path(), settings_file.string()};
  options.working_directory = dir.path();
  return options;
}

}  // namespace test_support
