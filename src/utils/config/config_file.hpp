#pragma once
// The file operations of one update: reading the configuration file, and writing its
// new text back in place so that the file keeps its inode, owner, permissions and links.

#include <string>
#include <string_view>

namespace utils::config_file {

/// True when something exists at `path` (a directory too); a path that cannot be
/// examined counts as absent.
bool exists(const std::string& path);

/// The bytes of the regular file at `path` (symbolic links followed), opened for reading
/// and writing. Anything else fails with utils::Error ("not a regular file"); a pending
/// Ctrl+C ends the read with KeyboardInterrupt.
std::string read_for_update(const std::string& path);

/// Replaces the content of the file at `path` with `text`, over the old bytes. Room for
/// the larger of `text` and `previous` is reserved first, so that a full disk fails the
/// update before anything is written; a write that fails later puts `previous` back.
void write_back(const std::string& path, std::string_view text, std::string_view previous);

}  // namespace utils::config_file
