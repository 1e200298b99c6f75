#pragma once
// Text from outside (reply bodies and headers, reason phrases, texts and URLs taken
// from replies, and error texts that quote them) must not drive the terminal: a
// server could otherwise move the cursor, retitle the window, set the clipboard or
// make the terminal type an answer for the user.

#include <string>
#include <string_view>

namespace utils {

/// `text` made safe to show: every C0 control, DEL and every C1 control is written as
/// a visible escape ("\n", "\r", "\t", "\x1b", "\x7f", "\u009b"), and each byte that is
/// not part of well-formed UTF-8 as "\xNN". Everything else is kept as it is.
std::string escape_untrusted(std::string_view text);

}  // namespace utils
