#pragma once
// The crash hook: the process-wide handler of every error that escapes the run.

#include <exception>
#include <functional>
#include <string>

namespace utils {

/// The error report: the call stack from the outermost call down to the point of
/// failure, then "kind: message". A cause or an error being handled comes first.
std::string format_report(const std::exception_ptr& error);

/// The crash hook: the red crash line on standard output, the report on standard
/// error, then `exit_()`. It does not return.
[[noreturn]] void exception_hook(const std::exception_ptr& error);

/// Fills the crash hook slot with `exception_hook` and routes std::terminate there.
void install_crash_hook();

/// Runs `body` and returns the exit status of the process: that of `exit_()`, the
/// crash hook's, or 1 with the plain report when the slot is still empty or the hook
/// itself fails.
int run_guarded(const std::function<void()>& body);

}  // namespace utils
