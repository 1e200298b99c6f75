#pragma once
// Which build of a game version the installer nodes take from the mirror: the mirror
// lists builds in no documented order, and may mix in other game versions' builds, so
// the newest one of the typed game version is chosen by its version text.

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace select_server::installers {

/// `version` less a leading copy of `game_version` and "-": the mirror writes some
/// builds' versions with their game version in front ("1.20.1-47.1.105"), others not.
std::string_view without_game_version(std::string_view version, std::string_view game_version);

/// Whether the build version `a` is older than `b`, both of the game version
/// `game_version`. A leading copy of `game_version` and "-" is dropped; the rest is
/// split at its first "-" into a numeric part and a suffix. Numeric parts compare as
/// dot-separated runs of digits, each by its value, whatever its length; a missing run
/// ranks below every other, and a run that is not all digits ranks below every digit
/// run, two such runs comparing by code point. On equal numeric parts, no suffix ranks
/// above any suffix, and two suffixes compare by code point.
bool build_version_less(std::string_view a, std::string_view b, std::string_view game_version);

/// The entry of the mirror's list `entries` with the greatest "version" among those
/// whose "mcversion" is the text `game_version`; of equal versions the first listed.
/// Entries without a text "mcversion" are passed over. Throws `JsonError` when
/// `entries` is no list or is empty, when no entry matches, and when a matching entry
/// has no text "version".
const nlohmann::json& newest_entry(const nlohmann::json& entries, const std::string& game_version);

}  // namespace select_server::installers
