/*
 * Checks the yes/no question and the wait before leaving, with standard input and output
 * redirected for each call. Input is scripted before the call and the shown text is taken after
 * it. Both prompts read a line, so both must let the end of input through as an exception.
 */
#include "utils/prompts.hpp"

#include "support/standard_streams.hpp"
#include "utils/errors.hpp"

#include <gtest/gtest.h>

namespace {

using test_support::RedirectedStandardStreams;

struct AnswerCase {
  const char* name;
  std::string line;
  bool yes;
};

// Names the case in test listings in place of a dump of its bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class AskAnswers : public testing::TestWithParam<AnswerCase> {};

TEST_P(AskAnswers, YesOnlyWhenTheFirstCharacterIsY) {
  bool answer = false;
  // Declared outside the block so that the redirection has ended before the expectations run and
  // print.
  std::string shown;
  {
    RedirectedStandardStreams streams(GetParam().line + "\n");
    answer = utils::ask("自动下载?");
    shown = streams.take_output();
  }
  EXPECT_EQ(answer, GetParam().yes);
  EXPECT_EQ(shown, "\x1b[33m自动下载?\x1b[0m(y/n): ");
}

// The line is not trimmed, so " y" is a no while "y " is a yes. The full-width letter is another
// character and does not count.
INSTANTIATE_TEST_SUITE_P(Table, AskAnswers,
                         testing::Values(AnswerCase{"y", "y", true}, AnswerCase{"upper_y", "Y", true},
                                         AnswerCase{"yes", "yes", true}, AnswerCase{"capital_yes", "Yes", true},
                                         AnswerCase{"y_then_blank", "y ", true}, AnswerCase{"empty", "", false},
                                         AnswerCase{"blank_then_y", " y", false}, AnswerCase{"n", "n", false},
                                         AnswerCase{"chinese_yes", "是", false},
                                         AnswerCase{"full_width_y", "ｙ", false}),
                         [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST(Ask, EndOfInputPropagates) {
  bool thrown = false;
  {
    RedirectedStandardStreams streams("");
    try {
      utils::ask("自动下载?");
    } catch (const utils::EndOfInput&) {
      thrown = true;
    }
  }
  EXPECT_TRUE(thrown);
}

TEST(Exit, PrintsTheWaitLineReadsOneLineAndRequestsStatusZero) {
  // Starts empty, so a call that returns without throwing also fails the comparison with 0.
  std::optional<int> status;
  std::string shown;
  {
    RedirectedStandardStreams streams("anything\n");
    // Leaving is requested by an exception that carries the status; the process itself goes on,
    // which lets the test look at it.
    try {
      utils::exit_();
    } catch (const utils::ExitRequest& request) {
      status = request.status;
    }
    shown = streams.take_output();
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(shown, "回车退出\n");
}

TEST(Exit, EndOfInputAtTheWaitPropagates) {
  bool thrown = false;
  {
    RedirectedStandardStreams streams("");
    try {
      utils::exit_();
    } catch (const utils::EndOfInput&) {
      thrown = true;
    }
  }
  EXPECT_TRUE(thrown);
}

}  // namespace
