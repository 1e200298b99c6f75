#include "utils/console.hpp"

#include <gtest/gtest.h>

namespace {

struct StripCase {
  const char* name;
  std::string input;
  std::string kept;
};

void PrintTo(const StripCase& strip_case, std::ostream* out) { *out << strip_case.name; }

class StripControlSequences : public testing::TestWithParam<StripCase> {};

TEST_P(StripControlSequences, RemovesOnlyTheTwoForms) {
  EXPECT_EQ(utils::console::strip_control_sequences(GetParam().input), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StripControlSequences,
    testing::Values(
        StripCase{"colour", "\x1b[92mgreen\x1b[0m", "green"},
        StripCase{"scroll_back_erase_kept_reset", "\x1b" "c\x1b[3J", "\x1b" "c"},
        StripCase{"empty_parameter_run", "a\x1b[mb", "ab"},
        StripCase{"semicolons", "\x1b[1;31;40mx", "x"},
        StripCase{"marker_before_and_after", "\x01\x1b[33m\x02y", "y"},
        StripCase{"marker_before_only", "\x01\x1b[33my", "y"},
        StripCase{"marker_after_only", "\x1b[33m\x02y", "y"},
        StripCase{"lone_markers_stay", "\x01x\x02", "\x01x\x02"},
        StripCase{"osc_ended_by_bel", "\x1b]0;title\x07rest", "rest"},
        StripCase{"osc_with_markers", "\x01\x1b]2;t\x07\x02z", "z"},
        StripCase{"osc_without_bel_stays", "\x1b]0;title", "\x1b]0;title"},
        StripCase{"no_final_letter_stays", "\x1b[12", "\x1b[12"},
        StripCase{"other_final_character_stays", "\x1b[1~", "\x1b[1~"},
        StripCase{"question_mark_parameter_stays", "\x1b[?25l", "\x1b[?25l"},
        StripCase{"lone_escape_stays", "a\x1b", "a\x1b"},
        StripCase{"chinese_text_untouched", "你的选择：", "你的选择："}),
    [](const testing::TestParamInfo<StripCase>& info) { return info.param.name; });

}  // namespace
