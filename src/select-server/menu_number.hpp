#pragma once
// Reading a typed menu number.

#include <optional>
#include <string_view>

namespace select_server {

/// The whole number in decimal that `line` holds: white space around it (Unicode
/// White_Space) is ignored, one ASCII "+" or "-" may lead, single underscores may stand
/// between digits, the decimal digits of every script count and leading zeros are
/// allowed. Nothing when the line holds anything else. Values beyond the range of
/// long long saturate: they select no entry either way.
std::optional<long long> parse_menu_number(std::string_view line);

}  // namespace select_server
