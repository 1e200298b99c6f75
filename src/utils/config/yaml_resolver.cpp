/*
 * Matches scalar text against the YAML 1.1 number, word and date forms by hand, with a cursor that
 * moves only forward. The take_ helpers consume one piece and leave the cursor where they stopped,
 * so a matcher also has to check that nothing is left over. resolve_plain tries the matchers in
 * turn and the first match gives the type. Nothing is converted here: match_timestamp hands out
 * views into the caller's text, which must outlive them.
 */
#include "utils/config/yaml_resolver.hpp"

#include <array>

namespace utils::yaml {
namespace {

// A cursor over the text, for matchers that read it left to right without backtracking.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool done() const { return at_ == text_.size(); }
  char peek() const { return done() ? '\0' : text_[at_]; }
  std::size_t at() const { return at_; }
  bool take(char c) {
    // The end check matters for a NUL character: peek() also gives '\0' at the end, and taking it
    // there would move the cursor past the text.
    if (peek() != c || done()) return false;
    ++at_;
    return true;
  }
  template <class Pred>
  bool take_if(Pred pred) {
    if (done() || !pred(text_[at_])) return false;
    ++at_;
    return true;
  }
  template <class Pred>
  std::size_t take_while(Pred pred) {
    const std::size_t start = at_;
    while (!done() && pred(text_[at_])) ++at_;
    return at_ - start;
  }
  std::string_view since(std::size_t start) const { return text_.substr(start, at_ - start); }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

bool digit(char c) { return c >= '0' && c <= '9'; }
bool digit_or_underscore(char c) { return digit(c) || c == '_'; }
bool binary_or_underscore(char c) { return c == '0' || c == '1' || c == '_'; }
bool octal_or_underscore(char c) { return (c >= '0' && c <= '7') || c == '_'; }
bool hex_or_underscore(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '_'; }
bool nonzero_digit(char c) { return c >= '1' && c <= '9'; }
bool blank(char c) { return c == ' ' || c == '\t'; }

void take_sign(Cursor& cursor) {
  if (!cursor.take('-')) cursor.take('+');
}

// One or more ":" followed by a base-60 digit pair ([0-5]?[0-9]).
bool take_sexagesimal_groups(Cursor& cursor) {
  std::size_t groups = 0;
  while (cursor.take(':')) {
    const char first = cursor.peek();
    if (!cursor.take_if(digit)) return false;
    // A first digit of 6 to 9 stands alone, so "1:75" stops before the 5 and the caller's end
    // check rejects it, while "1:7" and "1:30" pass.
    if (first <= '5') cursor.take_if(digit);
    ++groups;
  }
  return groups > 0;
}

// [eE][-+][0-9]+, when there is an "e".
bool take_optional_exponent(Cursor& cursor) {
  if (!cursor.take('e') && !cursor.take('E')) return true;
  // The sign is mandatory: "1.5e+3" is a float, but "1.5e3" fails here and ends up as text.
  if (!cursor.take('-') && !cursor.take('+')) return false;
  return cursor.take_while(digit) > 0;
}

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> words) {
  for (const std::string_view word : words) {
    if (text == word) return true;
  }
  return false;
}

// Exactly `count` digits, or between `min` and `max`.
bool take_digits(Cursor& cursor, std::size_t min, std::size_t max, std::string_view& out) {
  const std::size_t start = cursor.at();
  std::size_t count = 0;
  while (count < max && cursor.take_if(digit)) ++count;
  out = cursor.since(start);
  return count >= min;
}

}  // namespace

bool is_bool_text(std::string_view text) {
  return is_one_of(text, {"yes", "Yes", "YES", "no", "No", "NO", "true", "True", "TRUE", "false", "False", "FALSE",
                          "on", "On", "ON", "off", "Off", "OFF"});
}

bool is_null_text(std::string_view text) { return is_one_of(text, {"", "~", "null", "Null", "NULL"}); }

bool is_int_text(std::string_view text) {
  Cursor cursor(text);
  take_sign(cursor);
  if (cursor.take('0')) {
    if (cursor.done()) return true;
    if (cursor.take('b')) return cursor.take_while(binary_or_underscore) > 0 && cursor.done();
    if (cursor.take('x')) return cursor.take_while(hex_or_underscore) > 0 && cursor.done();
    // After a leading zero only octal digits and underscores may follow, so "010" is an integer
    // while "08" is not and resolves as text.
    return cursor.take_while(octal_or_underscore) > 0 && cursor.done();
  }
  if (!cursor.take_if(nonzero_digit)) return false;
  cursor.take_while(digit_or_underscore);
  if (cursor.done()) return true;
  return take_sexagesimal_groups(cursor) && cursor.done();
}

bool is_float_text(std::string_view text) {
  Cursor cursor(text);
  if (cursor.take('.')) {
    // .5, .5e+3, .nan (unsigned only)
    if (cursor.take_if(digit)) {
      cursor.take_while(digit_or_underscore);
      return take_optional_exponent(cursor) && cursor.done();
    }
    const std::string_view rest = text.substr(1);
    return is_one_of(rest, {"inf", "Inf", "INF", "nan", "NaN", "NAN"});
  }
  take_sign(cursor);
  // With a sign, a leading dot can only begin an infinity: "-.inf" matches, while "-.5" and
  // "-.nan" do not.
  if (cursor.take('.')) return is_one_of(text.substr(cursor.at()), {"inf", "Inf", "INF"});
  if (!cursor.take_if(digit)) return false;
  cursor.take_while(digit_or_underscore);
  if (cursor.peek() == ':') {
    if (!take_sexagesimal_groups(cursor) || !cursor.take('.')) return false;
    cursor.take_while(digit_or_underscore);
    return cursor.done();
  }
  // The dot is required, which keeps this matcher apart from is_int_text: "1" and "1e+3" are not
  // floats, "1." is.
  if (!cursor.take('.')) return false;
  cursor.take_while(digit_or_underscore);
  return take_optional_exponent(cursor) && cursor.done();
}

bool match_timestamp(std::string_view text, TimestampParts& parts) {
  Cursor cursor(text);
  if (!take_digits(cursor, 4, 4, parts.year) || !cursor.take('-')) return false;
  // The length decides the form up front. A text with a time has at least 16 characters, as in
  // "2001-1-1T1:02:03", so ten characters can only be a bare date. One-digit months and days are
  // accepted only when a time follows.
  if (text.size() == 10) {
    // The date alone: exactly YYYY-MM-DD.
    return take_digits(cursor, 2, 2, parts.month) && cursor.take('-') && take_digits(cursor, 2, 2, parts.day) &&
           cursor.done();
  }
  if (!take_digits(cursor, 1, 2, parts.month) || !cursor.take('-') || !take_digits(cursor, 1, 2, parts.day)) {
    return false;
  }
  if (!cursor.take('T') && !cursor.take('t') && cursor.take_while(blank) == 0) return false;
  parts.has_time = true;
  if (!take_digits(cursor, 1, 2, parts.hour) || !cursor.take(':') || !take_digits(cursor, 2, 2, parts.minute) ||
      !cursor.take(':') || !take_digits(cursor, 2, 2, parts.second)) {
    return false;
  }
  if (cursor.take('.')) {
    const std::size_t start = cursor.at();
    cursor.take_while(digit);
    parts.fraction = cursor.since(start);
  }
  if (cursor.done()) return true;
  // Blanks may separate the time from the zone, but a zone must then follow: trailing blanks alone
  // fail at the sign below.
  cursor.take_while(blank);
  if (cursor.take('Z')) {
    parts.utc = true;
    return cursor.done();
  }
  const char sign = cursor.peek();
  if (!cursor.take('+') && !cursor.take('-')) return false;
  parts.offset_sign = sign;
  if (!take_digits(cursor, 1, 2, parts.offset_hour)) return false;
  // The minutes need their colon: "+5" and "+05:30" match, while "+0530" leaves digits over and
  // fails.
  if (cursor.take(':') && !take_digits(cursor, 2, 2, parts.offset_minute)) return false;
  return cursor.done();
}

ScalarType resolve_plain(std::string_view text) {
  // The longest null or boolean word has five letters, so longer texts skip both lists. The empty
  // text is settled here as null, which front() below relies on.
  if (text.size() <= 5) {
    if (is_null_text(text)) return ScalarType::null;
    if (is_bool_text(text)) return ScalarType::boolean;
  }
  if (text == "<<") return ScalarType::merge;
  if (text == "=") return ScalarType::value;
  const char first = text.front();
  // The number and date forms start with a digit, a sign or a dot, so ordinary words leave before
  // the costlier matchers.
  if (!digit(first) && first != '-' && first != '+' && first != '.') return ScalarType::text;
  if (is_float_text(text)) return ScalarType::floating;
  if (is_int_text(text)) return ScalarType::integer;
  TimestampParts parts;
  if (match_timestamp(text, parts)) return ScalarType::timestamp;
  return ScalarType::text;
}

}  // namespace utils::yaml
