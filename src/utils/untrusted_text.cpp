#include "utils/untrusted_text.hpp"

#include <cstdint>

namespace utils {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_hex_byte(std::string& out, unsigned char byte) {
  out += "\\x";
  out.push_back(hex_digits[byte >> 4]);
  out.push_back(hex_digits[byte & 0xf]);
}

void append_c0_or_del(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: append_hex_byte(out, byte); break;
  }
}

bool is_continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// Length of the well-formed UTF-8 sequence of two or more bytes at the start of
// `text`, or 0. Overlong forms, surrogates and code points past U+10FFFF are not
// well-formed.
std::size_t multibyte_length(std::string_view text, char32_t& code_point) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t lowest = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, lowest = 0x80, code_point = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, lowest = 0x800, code_point = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, lowest = 0x10000, code_point = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!is_continuation(byte)) return 0;
    code_point = (code_point << 6) | (byte & 0x3f);
  }
  const bool surrogate = code_point >= 0xd800 && code_point <= 0xdfff;
  if (code_point < lowest || surrogate || code_point > 0x10ffff) return 0;
  return length;
}

bool is_c1_control(char32_t code_point) { return code_point >= 0x80 && code_point <= 0x9f; }

void append_c1(std::string& out, char32_t code_point) {
  out += "\\u00";
  out.push_back(hex_digits[(code_point >> 4) & 0xf]);
  out.push_back(hex_digits[code_point & 0xf]);
}

}  // namespace

std::string escape_untrusted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) {
      append_c0_or_del(out, byte);
      ++i;
    } else if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
      ++i;
    } else if (char32_t code_point = 0; const std::size_t length = multibyte_length(text.substr(i), code_point)) {
      if (is_c1_control(code_point)) {
        append_c1(out, code_point);
      } else {
        out.append(text.substr(i, length));
      }
      i += length;
    } else {
      // One byte at a time: the next byte may begin a well-formed character again.
      append_hex_byte(out, byte);
      ++i;
    }
  }
  return out;
}

}  // namespace utils
