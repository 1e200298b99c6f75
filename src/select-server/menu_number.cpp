/*
 * Turns a typed line into a whole number, or into nothing if it is malformed. The line is decoded
 * to code points, trimmed, stripped of one sign and then read digit by digit, so white space and
 * digits outside ASCII are handled as single characters.
 */
#include "select-server/menu_number.hpp"

#include "utils/unicode.hpp"

#include <climits>
#include <vector>

namespace select_server {
namespace {

using Text = std::vector<char32_t>;

void trim_white_space(Text& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && utils::unicode::is_white_space(text[begin])) ++begin;
  while (end > begin && utils::unicode::is_white_space(text[end - 1])) --end;
  text = Text(text.begin() + static_cast<std::ptrdiff_t>(begin), text.begin() + static_cast<std::ptrdiff_t>(end));
}

// Accumulates one more digit, saturating instead of overflowing.
long long push_digit(long long magnitude, int digit) {
  // Tests before multiplying, so the product cannot overflow. Once the maximum is reached, each
  // further digit returns it again.
  if (magnitude > (LLONG_MAX - digit) / 10) return LLONG_MAX;
  return magnitude * 10 + digit;
}

}  // namespace

std::optional<long long> parse_menu_number(std::string_view line) {
  Text text = utils::unicode::code_points(line);
  trim_white_space(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == U'+' || text[i] == U'-')) {
    negative = text[i] == U'-';
    ++i;
  }
  // Covers an empty line, a blank one and a sign on its own.
  if (i == text.size()) return std::nullopt;
  long long magnitude = 0;
  bool after_digit = false;
  for (; i < text.size(); ++i) {
    if (text[i] == U'_') {
      // An underscore must stand between two digits.
      if (!after_digit || i + 1 == text.size()) return std::nullopt;
      // Makes a second underscore in a row fail: "1_0" gives 10, "1__0" gives nothing.
      after_digit = false;
      continue;
    }
    const int digit = utils::unicode::decimal_digit_value(text[i]);
    if (digit < 0) return std::nullopt;
    magnitude = push_digit(magnitude, digit);
    after_digit = true;
  }
  // Negation cannot overflow, because the magnitude is at most LLONG_MAX.
  return negative ? -magnitude : magnitude;
}

}  // namespace select_server
