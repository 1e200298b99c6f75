#pragma once
// The Forge installer node: fetches the newest Forge installer build of the typed game
// version and the game's server jar from the mirror, checks the installer against the
// official Forge Maven repository, runs it, and removes both downloads.

#include "select-server/installers/installation.hpp"
#include "select-server/nodes.hpp"
#include "select-server/settings.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace select_server {

class Forge : public SelectNode {
 public:
  explicit Forge(const Settings& settings);

  /// The installer action for the game version `version`, taken as typed; nothing is
  /// fetched, printed or written until it is called.
  Action download(const std::string& version) override;

 private:
  installers::Endpoints endpoints_;
};

namespace installers {

/// The official ".sha1" URL of the installer that a Forge build entry names, from its
/// "mcversion", "version" and "branch" (absent, null or empty: none). Throws
/// `JsonError` when a field is missing or no text, or the entry names no artifact.
std::string forge_reference_url(const std::string& maven_base, const nlohmann::json& entry);

}  // namespace installers
}  // namespace select_server
