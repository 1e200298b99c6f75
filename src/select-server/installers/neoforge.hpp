#pragma once
// The NeoForge installer node: fetches the newest NeoForge installer of the typed game
// version and the game's server jar from the mirror, checks the installer against the
// official NeoForge Maven repository, runs it, and removes both downloads.

#include "select-server/installers/installation.hpp"
#include "select-server/nodes.hpp"
#include "select-server/settings.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace select_server {

class NeoForge : public SelectNode {
 public:
  explicit NeoForge(const Settings& settings);

  /// The installer action for the game version `version`, taken as typed; nothing is
  /// fetched, printed or written until it is called.
  Action download(const std::string& version) override;

 private:
  installers::Endpoints endpoints_;
};

namespace installers {

/// The official ".sha1" URL of the installer that a NeoForge entry names, from its
/// "version" and "mcversion" (game version 1.20.1 keeps the older "forge" artifact,
/// whose coordinate holds the game version once). Throws `JsonError` when a field is
/// missing or no text, or the entry names no artifact.
std::string neoforge_reference_url(const std::string& maven_base, const nlohmann::json& entry);

}  // namespace installers
}  // namespace select_server
