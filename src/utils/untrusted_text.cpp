/*
 * Rebuilds a byte string for display, one code point at a time. The decoder moves the index, and
 * the span it stepped over is either copied whole or rewritten as visible escapes by one of the
 * append helpers.
 */
#include "utils/untrusted_text.hpp"

#include "utils/unicode.hpp"

namespace utils {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// The unsigned type keeps both table indexes within 0 to 15: 0x9b splits into 9 and b.
void append_hex_byte(std::string& out, unsigned char byte) {
  out += "\\x";
  out.push_back(hex_digits[byte >> 4]);
  out.push_back(hex_digits[byte & 0xf]);
}

void append_c0_or_del(std::string& out, char32_t control) {
  switch (control) {
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: append_hex_byte(out, static_cast<unsigned char>(control)); break;
  }
}

// The fixed "00" holds because callers pass just U+0080 to U+009F; U+009B has the digits 9 and b.
void append_c1(std::string& out, char32_t control) {
  out += "\\u00";
  out.push_back(hex_digits[(control >> 4) & 0xf]);
  out.push_back(hex_digits[control & 0xf]);
}

bool is_c0_or_del(char32_t c) { return c < 0x20 || c == 0x7f; }
bool is_c1(char32_t c) { return c >= 0x80 && c <= 0x9f; }

}  // namespace

std::string escape_untrusted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const auto code_point = unicode::next_code_point(text, i);
    if (!code_point) {
      // Each ill-formed byte on its own; the character after them is shown again.
      for (std::size_t bad = start; bad < i; ++bad) append_hex_byte(out, static_cast<unsigned char>(text[bad]));
    } else if (is_c0_or_del(*code_point)) {
      append_c0_or_del(out, *code_point);
    } else if (is_c1(*code_point)) {
      append_c1(out, *code_point);
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace utils
