#pragma once
// Whole numbers of any size, as configuration files may hold them. Numbers that fit
// 64 bits stay in a machine word; larger ones keep every digit.

#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace utils {

class Integer {
 public:
  Integer() = default;
  Integer(std::int64_t value) : small_(value) {}  // NOLINT: numbers convert freely

  /// The number written in `digits` (no sign, no separators) in `base` (2 to 60; a
  /// digit is one character up to base 36), negated when `negative`. Empty or bad
  /// digits fail with utils::Error.
  static Integer parse(std::string_view digits, unsigned base, bool negative);

  /// The number times `factor` plus `addend`, for numbers written in groups (base 60).
  Integer times_plus(unsigned factor, unsigned addend) const;

  bool fits_int64() const noexcept { return !big_; }
  /// The value; only meaningful when it fits.
  std::int64_t to_int64() const noexcept { return small_; }
  /// The nearest floating-point number (infinite beyond its range).
  double to_double() const;
  long double to_long_double() const;

  /// Decimal form with a leading "-" for negative numbers.
  std::string to_string() const;

  bool negative() const noexcept { return big_ ? big_->front() == '-' : small_ < 0; }

  friend bool operator==(const Integer& a, const Integer& b) noexcept {
    return a.big_ || b.big_ ? a.big_ && b.big_ && *a.big_ == *b.big_ : a.small_ == b.small_;
  }
  friend std::strong_ordering operator<=>(const Integer& a, const Integer& b);
  /// `whole` against `number` by their exact values, neither rounded to the other's
  /// type; unordered when `number` is not a number.
  friend std::partial_ordering compare_exactly(const Integer& whole, double number);

  friend class IntegerBuilder;

 private:
  std::int64_t small_ = 0;
  // Decimal form of a number outside 64 bits, null otherwise; shared, as it never changes.
  std::shared_ptr<const std::string> big_;
};

}  // namespace utils
