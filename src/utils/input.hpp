#pragma once
// Line input from standard input, read the way a text-mode reader reads: "\n", "\r\n"
// and a lone "\r" end a line.

#include <string>
#include <string_view>

namespace utils {

/// Shows `prompt` on standard output without a line end, then reads one line and
/// returns it without its line end. A last line without a line end is returned as is;
/// `EndOfInput` comes only when nothing at all was read, `KeyboardInterrupt` on
/// Ctrl+C, `DecodeError` for bytes that are not UTF-8.
std::string read_line(std::string_view prompt);

}  // namespace utils
