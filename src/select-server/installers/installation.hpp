#pragma once
// The steps that both installer nodes share: the version check, the server jar, the
// verified installer run with its outcome line, and the removal of both downloads.

#include "select-server/installers/verification.hpp"
#include "select-server/nodes.hpp"
#include "select-server/settings.hpp"

#include "utils/errors.hpp"

#include <string>

namespace select_server::installers {

/// A typed version that cannot be part of the server jar's file name.
class UnsafeVersion : public utils::Error {
 public:
  using utils::Error::Error;
};

/// A downloaded file that could not be removed.
class RemovalError : public utils::Error {
 public:
  using utils::Error::Error;
};

/// Where an installer node fetches from; copied into each action, which holds no
/// reference to its node.
struct Endpoints {
  std::string mirror_base;  ///< the Minecraft download mirror
  std::string maven_base;   ///< the project's official Maven repository
  std::string ca_file;      ///< trusted in place of the system store when not empty
};

/// Throws `UnsafeVersion` for a version that would make the server jar's name leave
/// the current folder or name something else: one with "/" or NUL in it, or "." or
/// ".." as the whole version.
void refuse_unsafe_version(const std::string& version);

/// "minecraft_server." + version + ".jar".
std::string server_jar_file(const std::string& version);

/// `base` + path, the version percent-encoded as one path segment.
std::string mirror_url(const std::string& base, std::string_view before, const std::string& segment,
                       std::string_view after = "");

/// Downloads the Minecraft server jar of `version` from the mirror.
void download_server_jar(const Endpoints& endpoints, const std::string& version);

/// Verifies the installer, runs "java -jar INSTALLER --installServer" right after the
/// check passes, prints the outcome line, then removes the installer and the server jar.
/// A failed check or a run that does not end with status 0 prints "安装失败" and returns
/// `failed`; any other failure is held while the files are removed and then propagates.
/// A failed removal propagates at once, carrying the held failure as its context.
Outcome run_installer_and_clean_up(const std::string& installer_file, const std::string& jar_file,
                                const ReferenceUrl& reference_url, const std::string& ca_file);

}  // namespace select_server::installers
