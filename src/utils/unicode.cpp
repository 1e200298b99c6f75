/*
 * Walks UTF-8 text one code point at a time with ICU's macros and builds checking, counting,
 * cutting, lower-casing and width measuring on that walk or on ICU's tables. The walking functions
 * share one decoder that moves a byte index, so a bad sequence is one step in all of them. The
 * checkers report such a step, while `code_points` and the width functions treat it as U+FFFD.
 * Nothing is kept between calls.
 */
#include "utils/unicode.hpp"

#include "utils/errors.hpp"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <cstdio>
#include <iconv.h>
#include <memory>

namespace utils::unicode {
namespace {

// Decodes the code point at `i`, advancing it; a negative result marks a bad sequence.
UChar32 next(std::string_view text, std::size_t& i) {
  // ICU's macro counts in `int32_t`, so the text's size must fit that type, and `i` must be below
  // the size on entry. The index moves on even for a bad sequence, which is what ends the callers'
  // loops.
  int32_t offset = static_cast<int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, static_cast<int32_t>(text.size()), c);
  i = static_cast<std::size_t>(offset);
  return c;
}

}  // namespace

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& i) {
  const UChar32 c = next(text, i);
  if (c < 0) return std::nullopt;
  return static_cast<char32_t>(c);
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (next(bytes, i) < 0) return false;
  }
  return true;
}

void require_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    // Kept because decoding moves `i` past the bad sequence: for the bytes 61 FF the error names
    // byte 0xff in position 1.
    const std::size_t start = i;
    if (next(bytes, i) < 0) {
      char message[96];
      std::snprintf(message, sizeof message,
                    "'utf-8' codec can't decode byte 0x%02x in position %zu: invalid utf-8",
                    static_cast<unsigned char>(bytes[start]), start);
      throw DecodeError(message);
    }
  }
}

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> result;
  // A code point takes at least one byte, so the byte count is an upper bound.
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const UChar32 c = next(text, i);
    result.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return result;
}

std::string to_utf8(char32_t code_point) {
  std::string out;
  uint8_t buffer[U8_MAX_LENGTH];
  int32_t length = 0;
  UBool error = false;
  U8_APPEND(buffer, length, U8_MAX_LENGTH, static_cast<UChar32>(code_point), error);
  // A surrogate or a value above U+10FFFF sets `error` and yields an empty string, so the vector
  // overload leaves such points out.
  if (!error) out.assign(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
  return out;
}

std::string to_utf8(const std::vector<char32_t>& points) {
  std::string out;
  for (const char32_t c : points) out += to_utf8(c);
  return out;
}

std::size_t length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) next(text, i);
  return count;
}

std::string drop_first(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t dropped = 0; dropped < count && i < text.size(); ++dropped) next(text, i);
  return std::string(text.substr(i));
}

std::string to_lower(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string out;
  // The root locale keeps the result independent of the user's language: "I" becomes "i" even
  // under a Turkish locale.
  unicode.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0; }

// Gives -1 outside the decimal digits: U+0665 gives 5, but superscript two gives -1 although
// `has_digit_value` accepts it.
int decimal_digit_value(char32_t c) {
  if (u_charType(static_cast<UChar32>(c)) != U_DECIMAL_DIGIT_NUMBER) return -1;
  return u_charDigitValue(static_cast<UChar32>(c));
}

bool has_digit_value(char32_t c) {
  const auto type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
  return type == U_NT_DECIMAL || type == U_NT_DIGIT;
}

int cell_width(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  const auto width = u_getIntPropertyValue(cp, UCHAR_EAST_ASIAN_WIDTH);
  // Tested before the category, so a wide combining mark such as U+3099 takes 2 cells, not 0.
  if (width == U_EA_WIDE || width == U_EA_FULLWIDTH) return 2;
  const auto category = u_charType(cp);
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_CONTROL_CHAR ||
      category == U_FORMAT_CHAR) {
    return 0;
  }
  return 1;
}

std::size_t cell_width(std::string_view text) {
  std::size_t cells = 0;
  for (const char32_t c : code_points(text)) cells += static_cast<std::size_t>(cell_width(c));
  return cells;
}

// Unlike `cell_width`, never gives 0: "e" followed by U+0301 makes 2 cells here and 1 there.
std::size_t east_asian_cells(char32_t c) {
  const auto width = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

std::size_t east_asian_cells(std::string_view text) {
  std::size_t cells = 0;
  for (const char32_t c : code_points(text)) cells += east_asian_cells(c);
  return cells;
}

std::string cut_to_east_asian_cells(std::string_view text, std::size_t cells) {
  std::size_t used = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t next_i = i;
    const UChar32 c = next(text, next_i);
    used += east_asian_cells(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    // `i` still stands before the character that did not fit, so none is split: "a中b" cut to 2
    // cells gives "a", as the wide character would make 3.
    if (used > cells) break;
    i = next_i;
  }
  return std::string(text.substr(0, i));
}

bool codeset_can_represent(const std::string& codeset, std::string_view text) {
  const iconv_t converter = iconv_open(codeset.c_str(), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  const std::unique_ptr<void, int (*)(iconv_t)> closer(converter, iconv_close);
  // `iconv` takes a pointer to non-const input, hence the copy.
  std::string input(text);
  char* in = input.data();
  std::size_t in_left = input.size();
  // Four bytes a character is the most that any multi-byte set needs, plus room for a
  // shift sequence.
  std::string output(input.size() * 4 + 16, '\0');
  char* out = output.data();
  std::size_t out_left = output.size();
  return iconv(converter, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1) && in_left == 0;
}

}  // namespace utils::unicode
