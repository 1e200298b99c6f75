#pragma once
// The public names of the helper library, and its readying.

#include "utils/config/properties.hpp"
#include "utils/config/updater.hpp"
#include "utils/crash.hpp"
#include "utils/download.hpp"
#include "utils/errors.hpp"
#include "utils/prompts.hpp"
#include "utils/settings.hpp"

#include <string>

namespace utils {

/// Readies the library once per process, in this order: its facilities (the standard
/// streams, Ctrl+C, the HTTPS client, ICU's character data, libyaml), the suppression
/// of library warnings, the terminal colour layer, then the crash hook. A failure
/// before the crash hook is installed propagates to the caller.
void ready(const Settings& settings);

/// The settings the library was readied with.
const Settings& readied_settings();

/// Prints the banner, then sends the usage-counter request.
void script_license();

/// Fetches `url` into `local_filepath` with a progress bar; reports its own failures
/// in one "下载错误:" line and returns in every case but Ctrl+C: true when the whole
/// body reached the file, false after a reported failure.
bool download(const std::string& url, const std::string& local_filepath);

}  // namespace utils
