#pragma once
// Unicode helpers on ICU: UTF-8 checks, character counts and cuts, character classes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace utils::unicode {

/// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

/// Throws `DecodeError` naming the first bad byte when `bytes` is no UTF-8.
void require_utf8(std::string_view bytes);

/// The code point that starts at byte `i` of `text`, with `i` moved past it; nothing
/// where the bytes there are no well-formed UTF-8, `i` then moved past the ill-formed
/// bytes only (never past the start of a well-formed character).
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& i);

/// The code points of a UTF-8 text (which must be valid).
std::vector<char32_t> code_points(std::string_view text);

/// The UTF-8 form of one code point, or of several.
std::string to_utf8(char32_t code_point);
std::string to_utf8(const std::vector<char32_t>& code_points);

/// Number of characters (code points) of a UTF-8 text.
std::size_t length(std::string_view text);

/// The text less its first `count` characters (empty when it has fewer).
std::string drop_first(std::string_view text, std::size_t count);

/// The text lower-cased by the Unicode full case mapping.
std::string to_lower(std::string_view text);

/// Unicode White_Space property.
bool is_white_space(char32_t c);

/// Decimal digit value of `c` (general category Nd), or -1.
int decimal_digit_value(char32_t c);

/// True when `c` has numeric type Decimal or Digit.
bool has_digit_value(char32_t c);

/// Display width of `c` in terminal cells: 2 for East Asian Wide and Fullwidth, 0 for
/// combining marks and controls, otherwise 1.
int cell_width(char32_t c);

/// Display width of a UTF-8 text in cells.
std::size_t cell_width(std::string_view text);

/// Cells of `c` when East Asian Wide and Fullwidth characters take two and every other
/// character, marks and controls included, takes one.
std::size_t east_asian_cells(char32_t c);

/// The same for a UTF-8 text.
std::size_t east_asian_cells(std::string_view text);

/// The longest start of a UTF-8 text that fits in `cells` as `east_asian_cells` counts.
std::string cut_to_east_asian_cells(std::string_view text, std::size_t cells);

/// True when the character set `codeset` (a name iconv knows, such as "UTF-8" or
/// "ISO-8859-1") can represent every character of the UTF-8 text `text`.
bool codeset_can_represent(const std::string& codeset, std::string_view text);

}  // namespace utils::unicode
