#pragma once
// The YAML 1.1 implicit types: which type an untagged plain scalar takes by its text.

#include <string_view>

namespace utils::yaml {

enum class ScalarType { null, boolean, integer, floating, timestamp, merge, value, text };

/// The type of an untagged plain scalar by the YAML 1.1 rules: "yes"/"on"/"true" in
/// their usual capitalisations, "~"/"null"/empty, 0x1F, 010, 0b101, 1_000, 1:30
/// (base 60), floats with a dot, .inf/.nan, dates, timestamps, "<<" and "=".
ScalarType resolve_plain(std::string_view text);

/// The parts of a date or timestamp text, as the matcher found them.
struct TimestampParts {
  std::string_view year, month, day;
  bool has_time = false;
  std::string_view hour, minute, second, fraction;
  bool utc = false;  // "Z"
  char offset_sign = 0;
  std::string_view offset_hour, offset_minute;
};

/// Matches the YAML 1.1 timestamp forms; false when `text` is none of them.
bool match_timestamp(std::string_view text, TimestampParts& parts);

bool is_bool_text(std::string_view text);
bool is_null_text(std::string_view text);
bool is_int_text(std::string_view text);
bool is_float_text(std::string_view text);

}  // namespace utils::yaml
