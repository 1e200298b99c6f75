/*
 * Works out a permutation of positions and leaves the keys where they are. Each key is first
 * assigned to a family of comparable kinds; only if all keys share one family are the positions
 * sorted, with the comparison of that family. One key of another family, or of a kind without an
 * order, leaves the positions as 0, 1, 2 and so on.
 */
#include "utils/config/yaml_key_order.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace utils::yaml {
namespace {

enum class Family { number, text, bytes, date, local_timestamp, offset_timestamp, none };

Family family_of(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::boolean:
    case Value::Kind::integer:
    case Value::Kind::floating: return Family::number;
    case Value::Kind::text: return Family::text;
    case Value::Kind::bytes: return Family::bytes;
    case Value::Kind::date: return Family::date;
    case Value::Kind::timestamp:
      return value.as_timestamp().offset_minutes ? Family::offset_timestamp : Family::local_timestamp;
    default: return Family::none;
  }
}

// Takes booleans and integers only; true counts as 1 and so sorts before 2.
Integer whole_number(const Value& value) {
  return value.kind() == Value::Kind::boolean ? Integer(value.as_bool() ? 1 : 0) : value.as_integer();
}

// Not-a-number sorts after every other number, so that the order stays strict and weak.
bool number_less(const Value& a, const Value& b) {
  const bool a_float = a.kind() == Value::Kind::floating;
  const bool b_float = b.kind() == Value::Kind::floating;
  if (!a_float && !b_float) return whole_number(a) < whole_number(b);
  const bool a_nan = a_float && std::isnan(a.as_float());
  const bool b_nan = b_float && std::isnan(b.as_float());
  // 1.0 is less than NaN, NaN is not less than 1.0, and two NaNs are equivalent.
  if (a_nan || b_nan) return !a_nan;
  if (a_float && b_float) return a.as_float() < b.as_float();
  // A whole number and a float compare exactly: rounding either to the other's type
  // would make numbers equal that are not, and the order inconsistent.
  if (a_float) return compare_exactly(whole_number(b), a.as_float()) == std::partial_ordering::greater;
  // 9007199254740993 is not less than 9007199254740992.0, although rounding it to a double would
  // make the two equal.
  return compare_exactly(whole_number(a), b.as_float()) == std::partial_ordering::less;
}

bool local_less(const Timestamp& a, const Timestamp& b) {
  return std::tie(a.date, a.hour, a.minute, a.second, a.microsecond) <
         std::tie(b.date, b.hour, b.minute, b.second, b.microsecond);
}

bool key_less(Family family, const Value& a, const Value& b) {
  switch (family) {
    case Family::number: return number_less(a, b);
    case Family::text: return a.as_text() < b.as_text();
    case Family::bytes: return a.as_bytes().data < b.as_bytes().data;
    case Family::date: return a.as_date() < b.as_date();
    case Family::local_timestamp: return local_less(a.as_timestamp(), b.as_timestamp());
    // Compares points in time, so 12:00 at +02:00 comes before 11:00 at +00:00.
    case Family::offset_timestamp: return a.as_timestamp().instant() < b.as_timestamp().instant();
    case Family::none: return false;
  }
  return false;
}

}  // namespace

std::vector<std::size_t> key_order(const std::vector<const Value*>& keys) {
  std::vector<std::size_t> order(keys.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Also keeps front() below from being called on an empty vector.
  if (keys.size() < 2) return order;
  const Family family = family_of(*keys.front());
  if (family == Family::none) return order;
  for (const Value* key : keys) {
    if (family_of(*key) != family) return order;
  }
  // Stable, so keys that compare equal, such as one instant written with two offsets, keep the
  // map's own order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return key_less(family, *keys[a], *keys[b]); });
  return order;
}

}  // namespace utils::yaml
