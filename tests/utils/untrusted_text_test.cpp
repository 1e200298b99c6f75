#include "utils/untrusted_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct EscapeCase {
  const char* name;
  std::string input;
  std::string shown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EscapeCase.
void PrintTo(const EscapeCase& escape_case, std::ostream* out) { *out << escape_case.name; }

class EscapeUntrusted : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeUntrusted, ShowsControlsAndBadBytesAsVisibleEscapes) {
  EXPECT_EQ(utils::escape_untrusted(GetParam().input), GetParam().shown);
}

// Some literals are split because a hex escape swallows every hex digit after it: "\x1b" "c"
// written as one would be a single value too large for a char. The NUL row gives its length, since
// a plain literal would end at the zero byte.
INSTANTIATE_TEST_SUITE_P(
    Table, EscapeUntrusted,
    testing::Values(
        EscapeCase{"plain_ascii_kept", "1.20.1 build #42 ~ {}", "1.20.1 build #42 ~ {}"},
        EscapeCase{"chinese_and_emoji_kept", "下载 \xf0\x9f\x98\x80", "下载 \xf0\x9f\x98\x80"},
        EscapeCase{"backslash_kept", "a\\x1b", "a\\x1b"},
        EscapeCase{"empty", "", ""},
        EscapeCase{"line_feed_tab_carriage_return", "a\nb\tc\rd", "a\\nb\\tc\\rd"},
        EscapeCase{"cursor_position_request", "1.20\x1b[6n", "1.20\\x1b[6n"},
        EscapeCase{"colour", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        EscapeCase{"clipboard_osc_52", "\x1b]52;c;ZXZpbA==\x07", "\\x1b]52;c;ZXZpbA==\\x07"},
        EscapeCase{"title_osc_ended_by_st", "\x1b]0;t\x1b\\", "\\x1b]0;t\\x1b\\"},
        EscapeCase{"screen_reset", "\x1b" "c", "\\x1b" "c"},
        EscapeCase{"nul", std::string("a\0b", 3), "a\\x00b"},
        EscapeCase{"backspace_bell_and_unit_separator", "\b\a\x1f", "\\x08\\x07\\x1f"},
        EscapeCase{"delete", "x\x7f", "x\\x7f"},
        EscapeCase{"c1_first_and_last", "\xc2\x80\xc2\x9f", "\\u0080\\u009f"},
        EscapeCase{"c1_control_sequence_introducer", "\xc2\x9b" "6n", "\\u009b6n"},
        EscapeCase{"no_break_space_after_c1_kept", "\xc2\xa0", "\xc2\xa0"},
        EscapeCase{"lone_continuation_byte", "a\x9b" "b", "a\\x9bb"},
        EscapeCase{"latin1_byte", "caf\xe9", "caf\\xe9"},
        EscapeCase{"truncated_sequence_then_ascii", "\xe4\xb8" "x", "\\xe4\\xb8x"},
        EscapeCase{"truncated_at_end", "\xf0\x9f\x98", "\\xf0\\x9f\\x98"},
        EscapeCase{"overlong_slash", "\xc0\xaf", "\\xc0\\xaf"},
        EscapeCase{"overlong_escape", "\xe0\x80\x9b", "\\xe0\\x80\\x9b"},
        EscapeCase{"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        EscapeCase{"beyond_unicode", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        EscapeCase{"bad_byte_before_a_good_character", "\xff\xe4\xb8\x8b", "\\xff\xe4\xb8\x8b"}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return info.param.name; });

}  // namespace
