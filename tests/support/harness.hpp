#pragma once
// Starting the tool's test harness with settings that point at loopback servers.

#include "support/process_runner.hpp"
#include "support/temp_dir.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace test_support {

/// The path of select-server-harness, as the build gives it.
std::string harness_path();

/// Writes `settings` to SETTINGS.json in `dir` (adding "ca_file" of the test CA unless
/// given) and returns launch options that run the harness with it, in `dir`.
LaunchOptions harness_launch(const TempDir& dir, nlohmann::json settings);

}  // namespace test_support
