/*
 * Does the arithmetic, conversion and ordering of whole numbers of any size. Input is turned into
 * base 10^9 limbs, worked on by `multiply_add`, and stored again through `IntegerBuilder::make`,
 * which picks the machine word or the decimal string. Comparison relies on that choice being
 * unique for each value: a number held as a string is outside the 64-bit range.
 */
#include "utils/config/integer.hpp"

#include "utils/errors.hpp"

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace utils {
namespace {

// A magnitude in base 10^9, least significant limb first.
using Limbs = std::vector<std::uint32_t>;
constexpr std::uint32_t limb_base = 1'000'000'000;

// Multiplies in place and carries upward: {999999999} times 10 plus 5 leaves 999999995 and carries
// 9, giving {999999995, 9}. A limb is below 10^9 and the factor below 2^32, so product and carry
// fit 64 bits. Zero stays an empty vector, since a carry of 0 adds no limb; leading zeros in the
// input therefore leave no trace.
void multiply_add(Limbs& limbs, std::uint32_t factor, std::uint32_t addend) {
  std::uint64_t carry = addend;
  for (auto& limb : limbs) {
    const std::uint64_t product = std::uint64_t{limb} * factor + carry;
    limb = static_cast<std::uint32_t>(product % limb_base);
    carry = product / limb_base;
  }
  while (carry != 0) {
    limbs.push_back(static_cast<std::uint32_t>(carry % limb_base));
    carry /= limb_base;
  }
}

Limbs limbs_of_decimal(std::string_view digits) {
  Limbs limbs;
  for (const char digit : digits) multiply_add(limbs, 10, static_cast<std::uint32_t>(digit - '0'));
  return limbs;
}

// Only the top limb is printed bare; each lower one is padded to nine digits, as its zeros are
// part of the number: {5, 1} gives "1000000005".
std::string decimal_of(const Limbs& limbs) {
  if (limbs.empty()) return "0";
  std::string text = std::to_string(limbs.back());
  for (auto it = limbs.rbegin() + 1; it != limbs.rend(); ++it) {
    const std::string part = std::to_string(*it);
    text.append(9 - part.size(), '0');
    text += part;
  }
  return text;
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Above every base that `parse` accepts, so its range check rejects the character.
  return 99;
}

// The magnitude as one machine word, when it fits one.
std::optional<std::uint64_t> small_magnitude(const Limbs& limbs) {
  // Runs from the top limb down, multiplying by 10^9 before each addition; either step may
  // overflow 64 bits, which means the number does not fit.
  std::uint64_t magnitude = 0;
  for (auto it = limbs.rbegin(); it != limbs.rend(); ++it) {
    if (__builtin_mul_overflow(magnitude, std::uint64_t{limb_base}, &magnitude) ||
        __builtin_add_overflow(magnitude, std::uint64_t{*it}, &magnitude)) {
      return std::nullopt;
    }
  }
  return magnitude;
}

}  // namespace

class IntegerBuilder {
 public:
  // Keeps the stored form canonical: `small_` whenever the value fits a signed 64-bit word, `big_`
  // only otherwise. Equality depends on it, as it treats a word and a string as different without
  // looking at the digits.
  static Integer make(const Limbs& limbs, bool negative) {
    Integer result;
    if (const auto magnitude = small_magnitude(limbs)) {
      constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      if (*magnitude <= max) {
        result.small_ = negative ? -static_cast<std::int64_t>(*magnitude) : static_cast<std::int64_t>(*magnitude);
        return result;
      }
      // -2^63 has a magnitude one above the largest positive value, so it cannot be made by
      // negating and is assigned directly.
      if (negative && *magnitude == max + 1) {
        result.small_ = std::numeric_limits<std::int64_t>::min();
        return result;
      }
    }
    result.big_ = std::make_shared<const std::string>((negative ? "-" : "") + decimal_of(limbs));
    return result;
  }

  // A float that holds a whole number of any size, digit for digit.
  static Integer of_whole_double(double number) {
    // Splits the number into a 53-bit whole mantissa times 2^(exponent - 53). For 2^63, `frexp`
    // gives 0.5 and 64, so the mantissa is 2^52 and 11 doublings remain. A negative shift would be
    // skipped by the loop, so the number must be whole and at least 2^52 in size;
    // `compare_exactly` calls this from 2^63 on.
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(number), &exponent);
    constexpr int mantissa_bits = 53;
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, mantissa_bits));
    Limbs limbs;
    for (; mantissa != 0; mantissa /= limb_base) limbs.push_back(static_cast<std::uint32_t>(mantissa % limb_base));
    // Doubling in steps of 2^29 keeps each limb's product within 64 bits.
    for (int shift = exponent - mantissa_bits; shift > 0; shift -= 29) {
      multiply_add(limbs, std::uint32_t{1} << std::min(shift, 29), 0);
    }
    return make(limbs, number < 0);
  }

  static Limbs magnitude(const Integer& number) {
    if (number.big_) {
      return limbs_of_decimal(std::string_view(*number.big_).substr(number.negative() ? 1 : 0));
    }
    // Subtracting in unsigned arithmetic also yields the magnitude of the smallest 64-bit value,
    // where plain negation would overflow.
    std::uint64_t value = number.small_ < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(number.small_)
                                            : static_cast<std::uint64_t>(number.small_);
    Limbs limbs;
    while (value != 0) {
      limbs.push_back(static_cast<std::uint32_t>(value % limb_base));
      value /= limb_base;
    }
    return limbs;
  }
};

// Builds the magnitude digit by digit, "1f" in base 16 as 1, then 1 * 16 + 15 = 31, and applies
// the sign only at the end.
Integer Integer::parse(std::string_view digits, unsigned base, bool negative) {
  if (digits.empty()) throw Error("invalid integer: no digits");
  Limbs limbs;
  for (const char c : digits) {
    const int value = digit_value(c);
    if (value >= static_cast<int>(base)) throw Error("invalid integer: \"" + std::string(digits) + "\"");
    multiply_add(limbs, base, static_cast<std::uint32_t>(value));
  }
  return IntegerBuilder::make(limbs, negative);
}

// The addend is added to the magnitude, not to the signed value: -1 times 60 plus 30 gives -90, as
// the sign covers all groups.
Integer Integer::times_plus(unsigned factor, unsigned addend) const {
  Limbs limbs = IntegerBuilder::magnitude(*this);
  multiply_add(limbs, factor, addend);
  return IntegerBuilder::make(limbs, negative());
}

double Integer::to_double() const { return static_cast<double>(to_long_double()); }

long double Integer::to_long_double() const {
  if (!big_) return static_cast<long double>(small_);
  return std::strtold(big_->c_str(), nullptr);
}

std::string Integer::to_string() const { return big_ ? *big_ : std::to_string(small_); }

std::partial_ordering compare_exactly(const Integer& whole, double number) {
  if (std::isnan(number)) return std::partial_ordering::unordered;
  if (std::isinf(number)) return number > 0 ? std::partial_ordering::less : std::partial_ordering::greater;
  constexpr double two_to_63 = 9223372036854775808.0;
  // From here on the float may not fit a 64-bit word; below this bound the cast further down is
  // defined.
  if (std::fabs(number) >= two_to_63) {
    // Beyond 2^53 every float is a whole number, which converts without loss.
    return whole <=> IntegerBuilder::of_whole_double(number);
  }
  // The float lies strictly between -2^63 and 2^63, and a number held as a string lies outside
  // that range, so its sign alone decides.
  if (whole.big_) return whole.negative() ? std::partial_ordering::less : std::partial_ordering::greater;
  const double whole_part = std::trunc(number);
  const auto truncated = static_cast<std::int64_t>(whole_part);
  if (whole.small_ != truncated) return whole.small_ <=> truncated;
  // The whole parts are equal, so the fraction decides: 3 against 3.5 compares 0 with 0.5 and is
  // less, -3 against -3.5 compares 0 with -0.5 and is greater.
  return 0.0 <=> number - whole_part;
}

std::strong_ordering operator<=>(const Integer& a, const Integer& b) {
  if (!a.big_ && !b.big_) return a.small_ <=> b.small_;
  if (a.negative() != b.negative()) return a.negative() ? std::strong_ordering::less : std::strong_ordering::greater;
  const std::string left = a.to_string();
  const std::string right = b.to_string();
  // Same sign: the longer magnitude is the larger one, equal lengths compare digit by digit.
  auto magnitude_order = left.size() != right.size() ? left.size() <=> right.size() : left.compare(right) <=> 0;
  // For negative numbers the larger magnitude is the smaller value, so the order is reversed. Both
  // texts carry the "-", which leaves their lengths comparable.
  return a.negative() ? 0 <=> magnitude_order : magnitude_order;
}

}  // namespace utils
