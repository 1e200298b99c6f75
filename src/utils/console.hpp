#pragma once
// The terminal colour layer: everything the system writes to standard output or
// standard error passes through here once the layer has started. On a terminal each
// write is followed by a colour reset; elsewhere the control sequences are removed.

#include <string>
#include <string_view>

namespace utils::console {

enum class Stream { out, err };

/// Fixes the mode of each stream for the rest of the process and arranges the final
/// reset on standard output at process end. Before it, writes go out unchanged.
void start();

/// One write through the layer; flushed at once.
void write(Stream stream, std::string_view text);

/// A printed line on standard output: the text, then the line end, as two writes.
void print_line(std::string_view text);

/// The same on standard error.
void print_error_line(std::string_view text);

/// The text with every control sequence that the stripping mode removes taken out:
/// ESC [ digits-and-semicolons letter, and ESC ] ... BEL, each with an optional
/// \x01 before and \x02 after.
std::string strip_control_sequences(std::string_view text);

/// Whether `stream` is in pass-through (terminal) mode; false before `start`.
bool is_terminal(Stream stream);

/// Writes all of `bytes` to `fd`, bypassing the layer; throws on failure.
void write_all(int fd, std::string_view bytes);

}  // namespace utils::console
