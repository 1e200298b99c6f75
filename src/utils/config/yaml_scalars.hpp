#pragma once
// Scalar texts of the standard YAML types turned into values, and values into the texts
// that read back as the same values.

#include "utils/config/value.hpp"

#include <string>
#include <string_view>

namespace utils::yaml {

// Readers; each fails with utils::Error quoting the text when it is not of its type.
bool read_bool(std::string_view text);
Integer read_int(std::string_view text);
double read_float(std::string_view text);
/// A date or, with a time of day, a timestamp.
Value read_timestamp(std::string_view text);
Bytes read_binary(std::string_view text);

/// The shortest text that reads back as `number`, in Python's repr form: "1.0", "0.1",
/// "1e+16", "1e-05", "inf", "nan".
std::string shortest_float(double number);
/// The YAML form: a dot before every exponent ("1.0e+16"), ".inf", "-.inf", ".nan".
std::string format_float(double number);
std::string format_date(const Date& date);
/// "YYYY-MM-DD HH:MM:SS", then ".ffffff" when there is a fraction, then "+HH:MM".
std::string format_timestamp(const Timestamp& timestamp);
/// Base64 in lines of 76 characters, each ended by "\n".
std::string format_binary(const Bytes& bytes);

}  // namespace utils::yaml
