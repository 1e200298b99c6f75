#pragma once
// The file downloader: one URL into one file, with a progress bar.

#include "utils/settings.hpp"

#include <string>
#include <string_view>

namespace utils {

/// The network location of `url`: what follows the "//" after the scheme (or at its
/// start) up to the next "/", "?" or "#", user information and port included; empty
/// when there is no "//".
std::string_view network_location(std::string_view url);

/// `url` put behind the GitHub download mirror's base when its network location is
/// exactly GitHub's web host, otherwise `url` itself.
std::string url_to_fetch(const Settings& settings, const std::string& url);

/// Fetches `url` into `local_filepath` (through the GitHub download mirror where the
/// rule applies), drawing a progress bar on standard error. Ordinary failures are
/// reported in one "下载错误:" line and the call returns false; true once the whole body
/// is in the file. Ctrl+C propagates after the file, the bar and the reply are closed,
/// in that order.
bool download_file(const Settings& settings, const std::string& url, const std::string& local_filepath);

}  // namespace utils
