/*
 * Parses an HTTP date by trying three layouts in turn, each with a fresh `Cursor` over the whole
 * text. The cursor remembers its first mismatch, so a layout reads its parts straight through and
 * asks once, at the end, whether all of them fitted and nothing is left over. Ranges are checked
 * only after a layout has matched, and the fields then become seconds in UTC.
 */
#include "select-server/github/http_date.hpp"

#include <array>

namespace select_server::github {
namespace {

constexpr std::array<std::string_view, 7> short_days = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> long_days = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads a date from left to right; any mismatch leaves it failed for good.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : rest_(text) {}

  bool ok() const noexcept { return ok_; }
  bool at_end() const noexcept { return ok_ && rest_.empty(); }

  void literal(std::string_view expected) {
    if (ok_ && rest_.starts_with(expected)) {
      rest_.remove_prefix(expected.size());
    } else {
      ok_ = false;
    }
  }

  // Takes exactly `count` digits, with no sign or blank: "08" gives 8. The 0 returned on a
  // mismatch means nothing by itself; `ok_` tells the two apart.
  int digits(std::size_t count) {
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!ok_ || rest_.empty() || rest_.front() < '0' || rest_.front() > '9') {
        ok_ = false;
        return 0;
      }
      value = value * 10 + (rest_.front() - '0');
      rest_.remove_prefix(1);
    }
    return value;
  }

  // The asctime form pads a one-digit day with a blank.
  int padded_day() {
    if (ok_ && rest_.starts_with(' ')) {
      rest_.remove_prefix(1);
      return digits(1);
    }
    return digits(2);
  }

  // Gives the index from 0 of the first name the rest starts with. A short name also matches the
  // start of a long one: "Sunday" loses its "Sun", and the "day" left over then fails the ", "
  // that must follow.
  template <std::size_t N>
  int one_of(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
      if (ok_ && rest_.starts_with(names[i])) {
        rest_.remove_prefix(names[i].size());
        return static_cast<int>(i);
      }
    }
    ok_ = false;
    return 0;
  }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

void read_time(Cursor& cursor, Fields& fields) {
  fields.hour = cursor.digits(2);
  cursor.literal(":");
  fields.minute = cursor.digits(2);
  cursor.literal(":");
  fields.second = cursor.digits(2);
}

// The IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT") and the RFC 850 form ("Sunday,
// 06-Nov-94 08:49:37 GMT") differ only in the day names, the separator and the year.
template <std::size_t N>
std::optional<Fields> day_month_year_date(std::string_view text, const std::array<std::string_view, N>& day_names,
                                          std::string_view separator, std::size_t year_digits) {
  Cursor cursor(text);
  Fields fields;
  // The index is dropped: the day name must be a known one but is not compared with the date.
  cursor.one_of(day_names);
  cursor.literal(", ");
  fields.day = cursor.digits(2);
  cursor.literal(separator);
  // Indexes start at 0 and calendar months at 1, so "Nov" at index 10 gives 11. A failed read
  // gives 1, which is thrown away because `at_end` is then false.
  fields.month = cursor.one_of(months) + 1;
  cursor.literal(separator);
  fields.year = cursor.digits(year_digits);
  // Two-digit years from 70 on fall in the 1900s, the others in the 2000s.
  if (year_digits == 2) fields.year += fields.year < 70 ? 2000 : 1900;
  cursor.literal(" ");
  read_time(cursor, fields);
  cursor.literal(" GMT");
  return cursor.at_end() ? std::optional(fields) : std::nullopt;
}

std::optional<Fields> asctime_date(std::string_view text) {
  Cursor cursor(text);
  Fields fields;
  cursor.one_of(short_days);
  cursor.literal(" ");
  fields.month = cursor.one_of(months) + 1;
  cursor.literal(" ");
  // In "Nov  6" the literal above takes the first blank and `padded_day` the second; "Nov 16" has
  // only the first.
  fields.day = cursor.padded_day();
  cursor.literal(" ");
  read_time(cursor, fields);
  cursor.literal(" ");
  fields.year = cursor.digits(4);
  return cursor.at_end() ? std::optional(fields) : std::nullopt;
}

}  // namespace

std::optional<std::chrono::sys_seconds> parse_http_date(std::string_view text) {
  auto fields = day_month_year_date(text, short_days, " ", 4);
  if (!fields) fields = day_month_year_date(text, long_days, "-", 2);
  if (!fields) fields = asctime_date(text);
  if (!fields) return std::nullopt;
  using namespace std::chrono;
  // `year_month_day` accepts impossible dates such as 31 April without complaint, so `ok()` has to
  // be asked before the conversion to `sys_days`.
  const year_month_day date{year(fields->year), month(static_cast<unsigned>(fields->month)),
                            day(static_cast<unsigned>(fields->day))};
  // A leap second (60) is allowed by the grammar and simply runs into the next minute.
  if (!date.ok() || fields->hour > 23 || fields->minute > 59 || fields->second > 60) return std::nullopt;
  return sys_days(date) + hours(fields->hour) + minutes(fields->minute) + seconds(fields->second);
}

}  // namespace select_server::github
