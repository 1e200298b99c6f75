/*
 * Pins which typed lines count as a menu number. A table of lines runs through one parameterized
 * test, and nullopt stands for a line that is no whole number. The parser accepts signs,
 * surrounding blanks and decimal digits of other scripts, and clamps huge values instead of
 * failing.
 */
#include "select-server/menu_number.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace {

using select_server::parse_menu_number;

struct NumberCase {
  const char* line;
  std::optional<long long> number;
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside the type. It makes
// failures show the typed line.
void PrintTo(const NumberCase& number_case, std::ostream* out) { *out << '"' << number_case.line << '"'; }

class MenuNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(MenuNumber, ReadsWholeNumbersOnly) {
  EXPECT_EQ(parse_menu_number(GetParam().line), GetParam().number) << "line: \"" << GetParam().line << '"';
}

// A single underscore may stand between digits, so "1_0" is 10, but not at an end or doubled.
// Clamping is symmetric: the lower bound is -LLONG_MAX, one above LLONG_MIN. Vertical tab counts
// as a blank, \x1c does not. Some literals are split in two because a hex escape would otherwise
// swallow the digit after it, as in "\x80" "2".
INSTANTIATE_TEST_SUITE_P(
    Table, MenuNumber,
    testing::Values(
        NumberCase{"1", 1}, NumberCase{"+1", 1}, NumberCase{"01", 1}, NumberCase{"-2", -2}, NumberCase{"0", 0},
        NumberCase{"-0", 0}, NumberCase{" 1 ", 1}, NumberCase{"\t3\x0b", 3},
        NumberCase{"\xef\xbc\x91", 1},                  // full-width one
        NumberCase{"\xd9\xa3", 3},                      // Arabic-Indic three
        NumberCase{"\xe0\xa5\xa8", 2},                  // Devanagari two
        NumberCase{"\xe3\x80\x80" "2\xc2\xa0", 2},      // ideographic space and no-break space around
        NumberCase{"1_0", 10}, NumberCase{"1_2_3", 123},
        NumberCase{"99999999999999999999999", LLONG_MAX}, NumberCase{"-99999999999999999999999", -LLONG_MAX},
        NumberCase{"", std::nullopt}, NumberCase{" ", std::nullopt}, NumberCase{"a", std::nullopt},
        NumberCase{"1.0", std::nullopt}, NumberCase{"1__0", std::nullopt}, NumberCase{"_1", std::nullopt},
        NumberCase{"1_", std::nullopt}, NumberCase{"+", std::nullopt}, NumberCase{"+-1", std::nullopt},
        NumberCase{"--1", std::nullopt}, NumberCase{"+ 1", std::nullopt}, NumberCase{"1 2", std::nullopt},
        NumberCase{"\xe2\x88\x92" "1", std::nullopt},   // U+2212 MINUS SIGN is no sign
        NumberCase{"\xc2\xb2", std::nullopt},           // superscript two is no decimal digit
        NumberCase{"\xe2\x85\xa0", std::nullopt},       // Roman numeral one
        NumberCase{"\xe5\x8d\x81", std::nullopt},       // CJK numeral ten
        NumberCase{"0x1", std::nullopt}, NumberCase{"1\x1c", std::nullopt}));

}  // namespace
