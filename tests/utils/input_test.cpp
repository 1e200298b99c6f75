#include "utils/input.hpp"

#include "support/standard_streams.hpp"
#include "utils/errors.hpp"
#include "utils/interrupt.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using test_support::RedirectedStandardStreams;

// Every line read from `input` until the end of input.
std::vector<std::string> lines_of(const std::string& input) {
  std::vector<std::string> lines;
  RedirectedStandardStreams streams(input);
  try {
    while (true) lines.push_back(utils::read_line(""));
  } catch (const utils::EndOfInput&) {
  }
  return lines;
}

struct LineCase {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
};

// Names the case in test listings in place of a dump of its bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ReadLineEnds : public testing::TestWithParam<LineCase> {};

TEST_P(ReadLineEnds, SplitsAsATextModeReader) {
  EXPECT_EQ(lines_of(GetParam().input), GetParam().lines);
  // A "\r" at the very end leaves the reader waiting to drop a "\n"; any other byte
  // must still arrive.
  EXPECT_EQ(lines_of("next\n"), std::vector<std::string>{"next"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadLineEnds,
    testing::Values(LineCase{"line_feed", "a\nb\n", {"a", "b"}},
                    LineCase{"carriage_return_line_feed", "a\r\nb\r\n", {"a", "b"}},
                    LineCase{"lone_carriage_return", "a\rb\r", {"a", "b"}},
                    LineCase{"empty_lines", "\n\r\n\r", {"", "", ""}},
                    LineCase{"two_carriage_returns_then_line_feed", "\r\r\n", {"", ""}},
                    LineCase{"last_line_without_end", "a\nlast", {"a", "last"}},
                    LineCase{"nothing", "", {}},
                    LineCase{"blanks_kept", " y \n", {" y "}},
                    LineCase{"chinese", "你好\n", {"你好"}}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(ReadLine, ShowsThePromptWithoutALineEnd) {
  std::string shown;
  {
    RedirectedStandardStreams streams("1\n");
    utils::read_line("你的选择：");
    shown = streams.take_output();
  }
  EXPECT_EQ(shown, "你的选择：");
}

// Reads twice from `input`: whether the first read fails with `E`, and what the second
// returns. `before` runs between the redirection and the first read.
struct TwoReads {
  bool first_failed = false;
  std::string second;
};

template <class E>
TwoReads read_twice(const std::string& input, void (*before)() = [] {}) {
  TwoReads reads;
  RedirectedStandardStreams streams(input);
  before();
  try {
    utils::read_line("");
  } catch (const E&) {
    reads.first_failed = true;
  }
  reads.second = utils::read_line("");
  return reads;
}

TEST(ReadLine, TextThatIsNotUtf8IsADecodeErrorAndTheNextLineStillReads) {
  for (const std::string bad : {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80"}) {
    SCOPED_TRACE(testing::PrintToString(bad));
    const TwoReads reads = read_twice<utils::DecodeError>(bad + "\nok\n");
    EXPECT_TRUE(reads.first_failed);
    EXPECT_EQ(reads.second, "ok");
  }
}

TEST(ReadLine, APendingCtrlCIsRaisedBeforeReading) {
  const TwoReads reads = read_twice<utils::KeyboardInterrupt>("line\n", utils::interrupt::simulate);
  EXPECT_TRUE(reads.first_failed);
  EXPECT_EQ(reads.second, "line");
}

}  // namespace
