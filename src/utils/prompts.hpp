#pragma once
// The two prompts of the helper library: the yes/no question and the final wait.

#include <string_view>

namespace utils {

/// Shows the title in yellow, then "(y/n): ", and reads one answer line; true when its
/// first character is "y" or "Y".
bool ask(std::string_view title);

/// Prints "回车退出", waits for one line and ends the process with status 0 (by
/// throwing `ExitRequest`, which only the outermost guard catches).
[[noreturn]] void exit_();

}  // namespace utils
