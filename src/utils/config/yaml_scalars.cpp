/*
 * Converts the text of typed scalars into values and formats values back into text. The number
 * readers copy the text without underscores, strip the sign and then choose a base by prefix or
 * colon; read_timestamp leaves the splitting to match_timestamp and checks the ranges itself.
 * Failures found here go through fail, which quotes the caller's text rather than the cleaned
 * copy. In the other direction, format_float puts a dot into finite numbers, since is_float_text
 * recognises none without it.
 */
#include "utils/config/yaml_scalars.hpp"

#include "utils/config/yaml_resolver.hpp"
#include "utils/errors.hpp"

#include <charconv>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace utils::yaml {
namespace {

std::string without_underscores(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != '_') out += c;
  }
  return out;
}

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

[[noreturn]] void fail(const char* kind, std::string_view text) {
  throw Error(std::string("invalid ") + kind + ": \"" + std::string(text) + "\"");
}

// Strips a leading sign; true when it was "-".
bool take_sign(std::string_view& text) {
  if (text.empty() || (text.front() != '-' && text.front() != '+')) return false;
  const bool negative = text.front() == '-';
  text.remove_prefix(1);
  return negative;
}

// Out of range for from_chars still has an answer: infinity or zero, as strtod gives.
double parse_double(std::string_view text, std::string_view original) {
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The end position is checked before the range error because from_chars reports where the number
  // ends even when its value does not fit: "1e400x" fails here, "1e400" goes on.
  if (end != text.data() + text.size() || text.empty()) fail("float", original);
  if (error == std::errc::result_out_of_range) {
    // strtod follows the process locale, where the decimal point may be a comma, so a "C" locale
    // is created once and kept. The copy supplies the terminating NUL that a string_view lacks.
    static const locale_t c_numbers = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    const std::string copy(text);
    number = strtod_l(copy.c_str(), nullptr, c_numbers);
  } else if (error != std::errc()) {
    fail("float", original);
  }
  return number;
}

// Reads decimal digits, leading zeros included, so "08" gives 8. An empty text, a sign, a stray
// character or a value too large for unsigned fails.
unsigned small_number(std::string_view digits, const char* kind, std::string_view original) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) fail(kind, original);
  return value;
}

// Splits base-60 text "a:b:c" into its groups.
std::vector<std::string_view> groups_of(std::string_view text) {
  std::vector<std::string_view> groups;
  std::size_t start = 0;
  for (std::size_t colon; (colon = text.find(':', start)) != std::string_view::npos; start = colon + 1) {
    groups.push_back(text.substr(start, colon - start));
  }
  groups.push_back(text.substr(start));
  return groups;
}

constexpr std::string_view base64_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(char c) {
  const auto at = base64_alphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// ok() knows month lengths and leap years, so 2023-02-29 is refused. Year 0000 fits the four-digit
// pattern but fails the range.
bool valid_date(int year, unsigned month, unsigned day) {
  return year >= 1 && year <= 9999 &&
         std::chrono::year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}}.ok();
}

}  // namespace

// Folding the case accepts more spellings than is_bool_text does, such as "yEs".
bool read_bool(std::string_view text) {
  const std::string word = ascii_lower(std::string(text));
  if (word == "yes" || word == "true" || word == "on") return true;
  if (word == "no" || word == "false" || word == "off") return false;
  fail("boolean", text);
}

Integer read_int(std::string_view original) {
  const std::string cleaned = without_underscores(original);
  std::string_view text = cleaned;
  const bool negative = take_sign(text);
  if (text == "0") return Integer(0);
  // The two-character prefixes must be tested before the bare leading zero, which means octal.
  // "0b101" gives 5, "0x1F" gives 31 and "010" gives 8.
  if (text.starts_with("0b")) return Integer::parse(text.substr(2), 2, negative);
  if (text.starts_with("0x")) return Integer::parse(text.substr(2), 16, negative);
  if (text.starts_with("0")) return Integer::parse(text, 8, negative);
  if (text.find(':') == std::string_view::npos) return Integer::parse(text, 10, negative);
  const auto groups = groups_of(text);
  Integer value = Integer::parse(groups.front(), 10, negative);
  // Each step multiplies by 60 and adds the next group, so "1:30" becomes 1 * 60 + 30 = 90.
  for (std::size_t i = 1; i < groups.size(); ++i) value = value.times_plus(60, small_number(groups[i], "integer", original));
  return value;
}

double read_float(std::string_view original) {
  const std::string cleaned = ascii_lower(without_underscores(original));
  std::string_view text = cleaned;
  const bool negative = take_sign(text);
  const double sign = negative ? -1.0 : 1.0;
  if (text == ".inf") return sign * HUGE_VAL;
  if (text == ".nan") return std::nan("");
  if (text.find(':') == std::string_view::npos) return sign * parse_double(text, original);
  // Base 60, summed from the last group as the reference reader does, for the same rounding.
  const auto groups = groups_of(text);
  double value = 0.0;
  double base = 1.0;
  // For "1:30.5" this adds 30.5 * 1 and then 1 * 60 to reach 90.5. The sign was stripped earlier
  // and is applied to the finished sum.
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
    value += parse_double(*it, original) * base;
    base *= 60;
  }
  return sign * value;
}

Value read_timestamp(std::string_view text) {
  TimestampParts parts;
  if (!match_timestamp(text, parts)) fail("timestamp", text);
  Date date{static_cast<int>(small_number(parts.year, "timestamp", text)), small_number(parts.month, "timestamp", text),
            small_number(parts.day, "timestamp", text)};
  if (!valid_date(date.year, date.month, date.day)) fail("date", text);
  if (!parts.has_time) return date;
  Timestamp timestamp;
  timestamp.date = date;
  timestamp.hour = small_number(parts.hour, "timestamp", text);
  timestamp.minute = small_number(parts.minute, "timestamp", text);
  timestamp.second = small_number(parts.second, "timestamp", text);
  // match_timestamp checks only digit counts, so the ranges are enforced here. A second of 60 is
  // refused.
  if (timestamp.hour > 23 || timestamp.minute > 59 || timestamp.second > 59) fail("timestamp", text);
  std::string fraction(parts.fraction.substr(0, 6));
  if (!fraction.empty()) {
    // Digits past the sixth are cut, not rounded, and shorter fractions are filled on the right:
    // ".5" becomes 500000 microseconds and ".1234567" becomes 123456.
    fraction.resize(6, '0');
    timestamp.microsecond = small_number(fraction, "timestamp", text);
  }
  if (parts.utc) timestamp.offset_minutes = 0;
  if (parts.offset_sign != 0) {
    const unsigned hours = small_number(parts.offset_hour, "timestamp", text);
    const unsigned minutes = parts.offset_minute.empty() ? 0 : small_number(parts.offset_minute, "timestamp", text);
    const int offset = static_cast<int>(hours * 60 + minutes);
    // A fixed offset must stay within a day.
    if (offset >= 24 * 60) fail("timestamp", text);
    // The limit above keeps the value within 1439 either way, so it fits 16 bits. "-05:30" gives
    // -330.
    timestamp.offset_minutes = static_cast<std::int16_t>(parts.offset_sign == '-' ? -offset : offset);
  }
  return timestamp;
}

Bytes read_binary(std::string_view text) {
  Bytes bytes;
  unsigned bits = 0;
  int pending = 0;
  std::size_t count = 0;
  for (const char c : text) {
    if (c == '=') break;
    if (static_cast<unsigned char>(c) >= 0x80) fail("binary data", text.substr(0, 40));
    const int value = base64_value(c);
    // Anything outside the alphabet (line breaks, blanks) is skipped.
    if (value < 0) continue;
    // Old bits shift out at the top of the unsigned value; only the lowest pending bits still
    // count. For "TWE=" the 18 bits collected give the bytes 77 and 97, "Ma", and the last two
    // bits are dropped.
    bits = (bits << 6) | static_cast<unsigned>(value);
    pending += 6;
    ++count;
    if (pending >= 8) {
      pending -= 8;
      bytes.data += static_cast<char>((bits >> pending) & 0xFF);
    }
  }
  // One character beyond a group of four carries six bits, too few for a byte. Two or three left
  // over are accepted, with or without "=".
  if (count % 4 == 1) fail("binary data", text.substr(0, 40));
  return bytes;
}

std::string shortest_float(double number) {
  if (std::isnan(number)) return "nan";
  if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
  char buffer[64];
  // Without a precision, to_chars gives the fewest digits that read back exactly. 1234.5 arrives
  // as "1.2345e+03" and is taken apart into the digits "12345" and the exponent 3.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const bool negative = scientific.front() == '-';
  const auto e = scientific.find('e');
  std::string digits;
  for (const char c : scientific.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  // from_chars does not accept a leading plus, so that is skipped; a minus is left for it to read.
  std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+' ? 1 : 0), scientific.data() + scientific.size(),
                  exponent);
  const int point = exponent + 1;  // digits before the decimal point
  const auto count = static_cast<int>(digits.size());
  std::string out = negative ? "-" : "";
  // Fixed notation runs from 0.0001 (point -3) to just below 1e16 (point 16). 0.001 has point -2
  // and gets two zeros after "0."; 1234.5 has point 4 and is split after four digits; 100 has
  // point 3 and is padded to "100.0".
  if (point > -4 && point <= 16) {
    if (point <= 0) {
      out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= count) {
      out += digits + std::string(static_cast<std::size_t>(point - count), '0') + ".0";
    } else {
      out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (count > 1) out += "." + digits.substr(1);
  char tail[16];
  std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out + tail;
}

std::string format_float(double number) {
  if (std::isnan(number)) return ".nan";
  if (std::isinf(number)) return number < 0 ? "-.inf" : ".inf";
  std::string text = shortest_float(number);
  // An exponent without a dot would read back as text.
  if (text.find('.') == std::string::npos) {
    if (const auto e = text.find('e'); e != std::string::npos) text.insert(e, ".0");
  }
  return text;
}

std::string format_date(const Date& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", date.year, date.month, date.day);
  return text;
}

std::string format_timestamp(const Timestamp& timestamp) {
  char text[64];
  int length = std::snprintf(text, sizeof text, "%s %02u:%02u:%02u", format_date(timestamp.date).c_str(), timestamp.hour,
                             timestamp.minute, timestamp.second);
  const auto room = [&] { return sizeof text - static_cast<std::size_t>(length); };
  if (timestamp.microsecond != 0) length += std::snprintf(text + length, room(), ".%06u", timestamp.microsecond);
  if (timestamp.offset_minutes) {
    const int offset = *timestamp.offset_minutes;
    // Splitting the magnitude keeps the minus out of the minutes: -330 gives "-05:30". An offset
    // of zero is written as "+00:00", distinct from no offset.
    const int magnitude = std::abs(offset);
    std::snprintf(text + length, room(), "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  }
  return text;
}

std::string format_binary(const Bytes& bytes) {
  std::string encoded;
  const std::string& data = bytes.data;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    const std::size_t left = data.size() - i;
    // The unsigned char casts keep bytes from 0x80 up from spreading sign bits over the group. The
    // two bytes of "Ma" fill 16 of the 24 bits and give "TWE=", the last character being padding.
    unsigned group = static_cast<unsigned char>(data[i]) << 16;
    if (left > 1) group |= static_cast<unsigned char>(data[i + 1]) << 8;
    if (left > 2) group |= static_cast<unsigned char>(data[i + 2]);
    encoded += base64_alphabet[(group >> 18) & 63];
    encoded += base64_alphabet[(group >> 12) & 63];
    encoded += left > 1 ? base64_alphabet[(group >> 6) & 63] : '=';
    encoded += left > 2 ? base64_alphabet[group & 63] : '=';
  }
  std::string lines;
  // Empty data yields no line at all; otherwise the last line, even a short one, gets its line end
  // too.
  for (std::size_t i = 0; i < encoded.size(); i += 76) lines += encoded.substr(i, 76) + "\n";
  return lines;
}

}  // namespace utils::yaml
