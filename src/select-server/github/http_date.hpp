#pragma once
// HTTP dates, as "Retry-After" may carry them.

#include <chrono>
#include <optional>
#include <string_view>

namespace select_server::github {

/// The time an HTTP date names, in any of its three forms: "Sun, 06 Nov 1994 08:49:37
/// GMT", "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994". In whole
/// seconds, which hold every four-digit year.
std::optional<std::chrono::sys_seconds> parse_http_date(std::string_view text);

}  // namespace select_server::github
