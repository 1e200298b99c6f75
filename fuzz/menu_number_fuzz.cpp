// Menu-number reading: no crash on any input, and on ASCII input agreement with a
// plain reading that knows only ASCII blanks and digits.

#include "select-server/menu_number.hpp"
#include "utils/unicode.hpp"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::optional<long long> reference_reading(std::string text) {
  while (!text.empty() && is_ascii_white_space(text.front())) text.erase(0, 1);
  while (!text.empty() && is_ascii_white_space(text.back())) text.pop_back();
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_' && !digits.empty() && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(text[i - 1]))) {
      continue;
    }
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digits.push_back(c);
  }
  if (digits.empty()) return std::nullopt;
  long long value = 0;
  for (const char c : digits) value = value > (LLONG_MAX - (c - '0')) / 10 ? LLONG_MAX : value * 10 + (c - '0');
  return negative ? -value : value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  // Lines reach the reader only after the UTF-8 check of line input.
  if (!utils::unicode::is_valid_utf8(line)) return 0;
  const std::optional<long long> number = select_server::parse_menu_number(line);
  bool ascii = true;
  for (const unsigned char c : line) ascii = ascii && c < 0x80;
  if (ascii && number != reference_reading(line)) std::abort();
  return 0;
}
