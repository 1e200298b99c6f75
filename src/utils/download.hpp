#pragma once
// The file downloader: one URL into one file, with a progress bar.

#include "utils/settings.hpp"

#include <string>

namespace utils {

/// Fetches `url` into `local_filepath` (through the GitHub download mirror where the
/// rule applies). Ordinary failures are reported in one "下载错误:" line and the call
/// returns; Ctrl+C propagates after the file, the bar and the reply are closed.
void download_file(const Settings& settings, const std::string& url, const std::string& local_filepath);

}  // namespace utils
