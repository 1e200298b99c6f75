/*
 * Pins the text of the download progress line, from single sizes and intervals through the whole
 * meter line to the writes of a live bar. The formatting functions are checked by tables of exact
 * strings. The live bar gets its clock and its output from a probe, so time moves only when a test
 * says so and each write can be compared. The last tests change environment variables to see which
 * width and characters standard error gets, and put the old values back after every case.
 */
#include "utils/progress_bar.hpp"

#include "utils/unicode.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using utils::BarCharacters;

struct SizeCase {
  double value;
  double divisor;
  std::string text;
};

// Three digits are kept, so decimals drop as the value grows: 9.995 rounds to "10.0" and 99.95 to
// "100". The next unit starts at 999.5 even with a divisor of 1024, which gives 999.5 / 1024 =
// "0.98k". Past Y there is no further unit, so 2.5e27 stays "2500Y".
TEST(FormatSize, ScalesAtTheRoundingThresholds) {
  const SizeCase cases[] = {
      {0, 1024, "0.00"},         {9.994, 1024, "9.99"},         {9.995, 1024, "10.0"},
      {99.94, 1024, "99.9"},     {99.95, 1024, "100"},          {999.4, 1024, "999"},
      {999.5, 1024, "0.98k"},    {1023, 1024, "1.00k"},         {1024, 1024, "1.00k"},
      {10.0 * 1024, 1024, "10.0k"}, {1048576, 1024, "1.00M"},   {1000, 1000, "1.00k"},
      {3.1e6, 1000, "3.10M"},    {1e21, 1000, "1.00Z"},         {999.4e21, 1000, "999Z"},
      {1e24, 1000, "1.00Y"},     {2.5e27, 1000, "2500Y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utils::format_size(c.value, c.divisor), c.text) << c.value << " / " << c.divisor;
  }
}

// Fractions of a second are cut, not rounded: 59.99 is still "00:59". Hours appear from 3600 on
// and may grow past two digits.
TEST(FormatInterval, MinutesAndSecondsThenHours) {
  const std::pair<double, std::string> cases[] = {
      {0, "00:00"}, {59.99, "00:59"}, {60, "01:00"}, {3599, "59:59"}, {3600, "1:00:00"}, {3725.5, "1:02:05"},
      {360000, "100:00:00"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(utils::format_interval(seconds), text) << seconds;
}

struct MeterCase {
  const char* name;
  std::uint64_t count;
  std::uint64_t total;
  double elapsed;
  // Counted in terminal cells, not bytes or characters: a Chinese character takes two. Without a
  // value the bar is ten cells long and nothing is cut.
  std::optional<std::size_t> width;
  std::string description;
  // Bytes per second. Without a value the average count / elapsed is used, as in 1024 bytes over 2
  // s giving 512B/s.
  std::optional<double> rate;
  BarCharacters characters;
  std::string line;
};

class FormatMeter : public testing::TestWithParam<MeterCase> {};

TEST_P(FormatMeter, PinsTheWholeLine) {
  const MeterCase& c = GetParam();
  EXPECT_EQ(utils::format_meter(c.count, c.total, c.elapsed, c.width, c.description, c.rate, c.characters), c.line);
}

const std::string jar = "下载文件 server.jar";
constexpr auto blocks = BarCharacters::blocks;
constexpr auto digits = BarCharacters::digits;
constexpr std::optional<std::size_t> no_width;
constexpr std::optional<double> no_rate;

// Sizes are divided by 1024 but rates by 1000. In the running cases 10.7 of 23.7 million bytes is
// 45%: four full cells and about half of a fifth, drawn as a half block or the digit 5. The 13
// million bytes left at 3.1 million a second take 4 s. Below one byte a second the rate is turned
// over: 1 byte in 4 s is 4.00s/B, and the other 99 need 396 s, or 06:36.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatMeter,
    testing::Values(
        // The first drawing: nothing known yet. 19 cells of description, 35 of the rest.
        MeterCase{"start_fills_the_width", 0, 1024, 0, 80, jar, no_rate, blocks,
                  jar + ":   0%|" + std::string(26, ' ') + "| 0.00/1.00k [00:00<?, ?B/s]"},
        MeterCase{"running_with_blocks", 10'700'000, 23'700'000, 3.5, no_width, jar, 3.1e6, blocks,
                  jar + ":  45%|████▌     | 10.2M/22.6M [00:03<00:04, 3.10MB/s]"},
        MeterCase{"running_with_digits", 10'700'000, 23'700'000, 3.5, no_width, jar, 3.1e6, digits,
                  jar + ":  45%|####5     | 10.2M/22.6M [00:03<00:04, 3.10MB/s]"},
        MeterCase{"part_of_a_cell", 5, 64, 1, no_width, "d", 5.0, blocks,
                  "d:   8%|▊         | 5.00/64.0 [00:01<00:11, 5.00B/s]"},
        MeterCase{"bar_takes_what_the_texts_leave", 50, 100, 1, 50, "d", 50.0, blocks,
                  "d:  50%|████▌    | 50.0/100 [00:01<00:01, 50.0B/s]"},
        MeterCase{"done_uses_the_average_without_a_rate", 1024, 1024, 2, no_width, "d", no_rate, blocks,
                  "d: 100%|██████████| 1.00k/1.00k [00:02<00:00, 512B/s]"},
        MeterCase{"slower_than_a_byte_a_second", 1, 100, 4, no_width, "d", no_rate, blocks,
                  "d:   1%|          | 1.00/100 [00:04<06:36, 4.00s/B]"},
        MeterCase{"zero_rate_is_unknown", 5, 100, 0, no_width, "d", 0.0, digits,
                  "d:   5%|5         | 5.00/100 [00:00<?, ?B/s]"},
        MeterCase{"hours", 1, 2, 3725, no_width, "d", 1.0 / 3600, digits,
                  "d:  50%|#####     | 1.00/2.00 [1:02:05<1:00:00, 3.60ks/B]"},
        MeterCase{"narrow_width_keeps_one_cell_and_cuts", 0, 100, 0, 20, "d", no_rate, blocks,
                  "d:   0%| | 0.00/100 "},
        MeterCase{"cut_never_splits_a_wide_character", 0, 100, 0, 7, "下载文件下载文件", no_rate, blocks,
                  "下载文"},
        MeterCase{"zero_width_has_no_bar", 1, 100, 4, 0, "d", no_rate, blocks,
                  "d:   1% 1.00/100 [00:04<06:36, 4.00s/B]"},
        MeterCase{"empty_description_has_no_colon", 0, 100, 0, no_width, "", no_rate, blocks,
                  "  0%|          | 0.00/100 [00:00<?, ?B/s]"},
        MeterCase{"zero_total_has_no_bar_and_no_cut", 0, 0, 0, 20, jar, no_rate, blocks,
                  jar + ": 0.00B [00:00, ?B/s]"},
        MeterCase{"count_past_total_drops_the_bar", 2048, 1000, 2, 80, "d", no_rate, blocks,
                  "d: 2.00kB [00:02, 1.02kB/s]"}),
    [](const testing::TestParamInfo<MeterCase>& info) { return info.param.name; });

// A bar with a hand-driven clock that records every write.
struct BarProbe {
  // Starts away from zero so that a bar taking the clock's reading for elapsed time would show
  // 01:40 at once.
  double time = 100;
  std::vector<std::string> writes;

  // Both callbacks hold a pointer to this probe, so it must outlive the bar. The tests declare the
  // probe first, so the bar, which writes when destroyed, goes before it.
  utils::BarIo io(std::optional<std::size_t> width = std::nullopt) {
    return utils::BarIo{{width, BarCharacters::blocks}, [this] { return time; },
                        [this](std::string_view text) { writes.emplace_back(text); }};
  }
};

TEST(ProgressBar, DrawsAtOnceAndRedrawsOnlyAfterATenthOfASecondWithGrowth) {
  BarProbe probe;
  utils::ProgressBar bar("d", 0, probe.io());
  ASSERT_EQ(probe.writes, std::vector<std::string>{"\rd: 0.00B [00:00, ?B/s]"});

  // Steps such as 0.0625 are exact in binary, so the sums carry no rounding error. One step is
  // below the tenth of a second; two make 0.125 and pass it.
  probe.time += 0.0625;
  bar.advance(100);
  EXPECT_EQ(probe.writes.size(), 1u) << "too soon";

  probe.time += 0.0625;
  bar.advance(900);
  ASSERT_EQ(probe.writes.size(), 2u);
  // The rate covers both advances, although the first was not drawn: 1000 bytes in 0.125 s is 8000
  // a second.
  EXPECT_EQ(probe.writes[1], "\rd: 0.98kB [00:00, 8.00kB/s]");

  probe.time += 1;
  bar.advance(0);
  EXPECT_EQ(probe.writes.size(), 2u) << "no growth, no drawing";
}

TEST(ProgressBar, RunningRateIsTheMovingAverageAndTheLastDrawingTheWholeAverage) {
  BarProbe probe;
  utils::ProgressBar bar("d", 0, probe.io());
  probe.time += 0.125;
  bar.advance(1000);
  probe.time += 0.25;
  // The newest step weighs 0.3 and the one before 0.7 * 0.3 = 0.21. That gives 900 + 210 = 1110
  // bytes and 0.075 + 0.02625 = 0.10125 s, about 10963 bytes a second.
  bar.advance(3000);
  // Smoothed: 1110 / 0.51 bytes over 0.10125 / 0.51 s; the plain average would read 10.7k.
  ASSERT_EQ(probe.writes.size(), 3u);
  EXPECT_EQ(probe.writes[2], "\rd: 3.91kB [00:00, 11.0kB/s]");

  probe.time += 9.625;
  bar.close();
  // A second close must write nothing; the list below ends with a single line end.
  bar.close();
  // 4000 B in 10 s; the line is two cells shorter than the last one, so two blanks cover it.
  EXPECT_EQ(probe.writes, (std::vector<std::string>{"\rd: 0.00B [00:00, ?B/s]", "\rd: 0.98kB [00:00, 8.00kB/s]",
                                                    "\rd: 3.91kB [00:00, 11.0kB/s]",
                                                    "\rd: 3.91kB [00:10, 400B/s]  ", "\n"}));
}

TEST(ProgressBar, ClosesOnDestructionAndKeepsItsWidth) {
  BarProbe probe;
  {
    utils::ProgressBar bar("d", 100, probe.io(45));
    probe.time += 1;
    bar.advance(100);
  }
  // Appears twice, once from advance and once from the close in the destructor. The line stays 45
  // cells wide: its texts grow from 34 to 39 cells, so the bar shrinks from 11 to 6.
  const std::string full = "\rd: 100%|██████| 100/100 [00:01<00:00, 100B/s]";
  EXPECT_EQ(probe.writes, (std::vector<std::string>{"\rd:   0%|           | 0.00/100 [00:00<?, ?B/s]", full, full,
                                                    "\n"}));
}

// Sets environment variables for one test and puts the old values back.
class Environment {
 public:
  void set(const char* name, const char* value) {
    // Only the first change of a name saves the old value; a later one would save the test's own
    // setting and restore that.
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  // An empty optional means that the variable was not set, so restoring removes it.
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(StandardErrorLayout, WidthFromColumnsWhenBothVariablesAreWholeNumbers) {
  if (isatty(STDERR_FILENO)) GTEST_SKIP() << "standard error is a terminal here";
  struct Case {
    const char* columns;
    const char* lines;
    std::optional<std::size_t> width;
  };
  // The width is one cell less than COLUMNS, 81 giving 80. A missing, empty, signed or partly
  // numeric value in either variable means no width at all.
  const Case cases[] = {
      {"81", "24", 80}, {"81", nullptr, std::nullopt}, {nullptr, "24", std::nullopt},
      {"8x", "24", std::nullopt}, {"81", "", std::nullopt}, {"-5", "24", std::nullopt},
  };
  for (const auto& c : cases) {
    // Made anew for each case, so its destructor undoes both variables before the next case sets
    // its own.
    Environment environment;
    environment.set("COLUMNS", c.columns);
    environment.set("LINES", c.lines);
    EXPECT_EQ(utils::standard_error_layout().width, c.width)
        << (c.columns ? c.columns : "unset") << " " << (c.lines ? c.lines : "unset");
  }
}

TEST(StandardErrorLayout, PlainAndUtf8LocalesDrawBlocks) {
  for (const char* name : {"C", "POSIX", "C.UTF-8", "no_SUCH.locale"}) {
    Environment environment;
    // LC_ALL overrides LANG and the other LC_ variables, so the surrounding environment has no say
    // in the result.
    environment.set("LC_ALL", name);
    EXPECT_EQ(utils::standard_error_layout().characters, BarCharacters::blocks) << name;
  }
}

// The codeset must hold all eight characters. An unknown codeset name counts as unable to, not as
// an error.
TEST(CodesetCanRepresent, BlockCharactersNeedACodesetThatHoldsThem) {
  const std::string blocks_text = "▏▎▍▌▋▊▉█";
  EXPECT_TRUE(utils::unicode::codeset_can_represent("UTF-8", blocks_text));
  EXPECT_TRUE(utils::unicode::codeset_can_represent("GB18030", blocks_text));
  EXPECT_FALSE(utils::unicode::codeset_can_represent("ISO-8859-1", blocks_text));
  EXPECT_FALSE(utils::unicode::codeset_can_represent("ANSI_X3.4-1968", blocks_text));
  EXPECT_FALSE(utils::unicode::codeset_can_represent("NO-SUCH-CODESET", blocks_text));
}

}  // namespace
