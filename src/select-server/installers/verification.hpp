#pragma once
// Integrity check of a downloaded installer before it is run: its SHA-1 against the
// ".sha1" digest that the project's official Maven repository publishes beside it,
// fetched over verified HTTPS, so a tampered or broken mirror copy is never run.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace select_server::installers {

/// The SHA-1 of the file's content in lower-case hexadecimal; nothing when the file
/// cannot be read (above all when it does not exist).
std::optional<std::string> file_sha1(const std::string& path);

/// The digest that a ".sha1" body gives, in lower case: its first word when that is 40
/// hexadecimal digits (white space and a file name may follow); nothing otherwise.
std::optional<std::string> parse_sha1_reference(std::string_view body);

/// The URL of the ".sha1" file beside an artifact of a Maven repository at `base`:
/// base/group_path/directory/file_name.sha1, the last two percent-encoded as one path
/// segment each, since they carry the mirror's reply text.
std::string maven_sha1_url(const std::string& base, std::string_view group_path, const std::string& directory,
                           const std::string& file_name);

/// Makes the URL of the reference; may throw when the build entry lacks a field.
using ReferenceUrl = std::function<std::string()>;

/// Why the installer at `path` must not run, or nothing when its SHA-1 equals the
/// reference published at `reference_url()`. A missing file, an entry that names no
/// reference, an unreachable reference, one that is no digest and a mismatch all fail.
/// Ctrl+C during the fetch propagates. The reference is fetched first and the file hashed
/// last, so the caller can start the installer right after the hash.
std::optional<std::string> verification_failure(const std::string& path, const ReferenceUrl& reference_url,
                                                const std::string& ca_file);

}  // namespace select_server::installers
