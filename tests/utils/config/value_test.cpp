/*
 * Checks the data types that the configuration loaders and dumpers share: whole numbers of
 * unlimited size, a map that remembers insertion order, and a value that can hold any kind. The
 * number tests centre on the 64-bit limits, the map test on places after assignment and removal,
 * and the value tests on shared containers and on what counts as equal.
 */
#include "utils/config/value.hpp"

#include "utils/errors.hpp"

#include <gtest/gtest.h>

namespace {

using utils::Integer;
using utils::Value;

TEST(Integer, KeepsEveryDigitAcrossThe64BitEdges) {
  struct Case {
    std::string digits;
    unsigned base;
    bool negative;
    std::string decimal;
    bool fits;
  };
  // The digits 9223372036854775808 are one too many for a positive int64 but exactly fit the
  // negative side, so the sign decides. Twenty hexadecimal f digits are 2^80 - 1, and a negative
  // zero comes out as "0".
  for (const Case& c : {Case{"9223372036854775807", 10, false, "9223372036854775807", true},
                        Case{"9223372036854775808", 10, false, "9223372036854775808", false},
                        Case{"9223372036854775808", 10, true, "-9223372036854775808", true},
                        Case{"9223372036854775809", 10, true, "-9223372036854775809", false},
                        Case{"ffffffffffffffffffff", 16, false, "1208925819614629174706175", false},
                        Case{"777", 8, true, "-511", true},
                        Case{"0", 2, true, "0", true}}) {
    const Integer number = Integer::parse(c.digits, c.base, c.negative);
    EXPECT_EQ(number.to_string(), c.decimal) << c.digits;
    EXPECT_EQ(number.fits_int64(), c.fits) << c.digits;
  }
  EXPECT_THROW(Integer::parse("12a", 10, false), utils::Error);
  EXPECT_THROW(Integer::parse("", 10, false), utils::Error);
}

TEST(Integer, OrdersBySignThenMagnitude) {
  const Integer huge = Integer::parse("100000000000000000000", 10, false);
  const Integer bigger = Integer::parse("100000000000000000001", 10, false);
  const Integer negative_huge = Integer::parse("100000000000000000000", 10, true);
  EXPECT_LT(Integer(5), huge);
  EXPECT_LT(huge, bigger);
  EXPECT_LT(negative_huge, Integer(-5));
  // Among negatives the larger magnitude is the smaller number, so the order of magnitudes turns
  // round.
  EXPECT_LT(Integer::parse("100000000000000000001", 10, true), negative_huge);
  EXPECT_EQ(huge, Integer::parse("100000000000000000000", 10, false));
  // 10^20 * 60 + 7, a result that also lies beyond 64 bits.
  EXPECT_EQ(huge.times_plus(60, 7).to_string(), "6000000000000000000007");
}

TEST(Map, KeepsInsertionOrderAndPlaces) {
  utils::Map map;
  map["b"] = 1;
  map["a"] = 2;
  // Assigning to an existing key changes its value but not its place, so "b" still comes first.
  map.insert_or_assign("b", 3);
  map.insert_or_assign("c", 4);
  EXPECT_TRUE(map.erase("a"));
  // The second erase finds nothing and says so with false instead of throwing.
  EXPECT_FALSE(map.erase("a"));
  std::string order;
  for (const auto& [key, value] : map) order += key.as_text() + "=" + value.as_integer().to_string() + ";";
  EXPECT_EQ(order, "b=3;c=4;");
  EXPECT_THROW(map.at("missing"), utils::Error);
}

TEST(Value, CopiesShareContainers) {
  const Value list = Value(utils::List{Value(1)});
  const Value copy = list;
  // The copy refers to the same list, so the addition shows through the original too, even though
  // both are const.
  copy.as_list().push_back(2);
  EXPECT_EQ(list.as_list().size(), 2u);
  EXPECT_EQ(list.identity(), copy.identity());
}

TEST(Value, EqualityIsByKindAndValue) {
  utils::Timestamp utc{{2001, 12, 15}, 2, 59, 43, 0, std::int16_t{0}};
  // 21:59:43 at 300 minutes behind UTC is 02:59:43 on the next day, the same instant as the one
  // above.
  utils::Timestamp eastern{{2001, 12, 14}, 21, 59, 43, 0, std::int16_t{-300}};
  utils::Timestamp local = utc;
  // Without an offset the time names no fixed instant, so it differs from the UTC one although its
  // fields match.
  local.offset_minutes.reset();
  EXPECT_EQ(Value(utc), Value(eastern));  // the same instant
  EXPECT_NE(Value(utc), Value(local));
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_NE(Value(1), Value(true));
  EXPECT_NE(Value("1"), Value(1));
  EXPECT_EQ(Value(0.0), Value(-0.0));
  utils::Map left;
  left["x"] = 1;
  left["y"] = 2;
  utils::Map right;
  right["y"] = 2;
  right["x"] = 1;
  // Equality looks at keys and values; insertion order does not count.
  EXPECT_EQ(Value(std::move(left)), Value(std::move(right)));
  EXPECT_THROW(Value(1).as_text(), utils::Error);
}

}  // namespace
