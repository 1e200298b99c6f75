/*
 * Runs the console layer's sequence stripping through a table of inputs, then checks the bytes its
 * writes produce when standard output is a terminal or a pipe. The stripping cases call the
 * function directly, while the mode cases hand a writing function to a helper that forks, starts
 * the layer in the child and gathers the output in the parent. Both mode tests share one writing
 * function, so their expected bytes differ through the kind of output alone.
 */
#include "utils/console.hpp"

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

struct StripCase {
  const char* name;
  std::string input;
  std::string kept;
};

// GoogleTest finds this overload by argument lookup, so a failing case is shown by its name and
// not as a dump of its bytes.
void PrintTo(const StripCase& strip_case, std::ostream* out) { *out << strip_case.name; }

class StripControlSequences : public testing::TestWithParam<StripCase> {};

TEST_P(StripControlSequences, RemovesOnlyTheTwoForms) {
  EXPECT_EQ(utils::console::strip_control_sequences(GetParam().input), GetParam().kept);
}

// Literals are split before "c" because \x takes every hex digit that follows: "\x1bc" would be
// read as one escape, not as ESC and a letter.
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

// The layer fixes its modes once per process, so each mode is tried in a child process
// whose standard output is a terminal or a pipe; `writes` runs there after the start.
enum class Output { terminal, pipe };

std::string written_by_child(Output output, void (*writes)()) {
  int reader = -1, writer = -1;
  if (output == Output::terminal) {
    termios settings{};
    cfmakeraw(&settings);  // the bytes as written, without "\n" becoming "\r\n"
    if (openpty(&reader, &writer, nullptr, &settings, nullptr) != 0) ADD_FAILURE() << "openpty";
  } else {
    int ends[2];
    if (pipe(ends) != 0) ADD_FAILURE() << "pipe";
    reader = ends[0];
    writer = ends[1];
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(writer, STDOUT_FILENO);
    close(reader);
    close(writer);
    utils::console::start();
    writes();
    std::exit(0);  // runs the final reset
  }
  // The parent must drop its own copy of the writing end, or the read loop would still see a
  // possible writer and wait for ever after the child exits.
  close(writer);
  std::string bytes;
  char buffer[4096];
  ssize_t n = 0;
  // A terminal whose other side has closed reports EIO in place of the end of file.
  while ((n = read(reader, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(reader);
  int status = 0;
  // Waiting comes after reading to the end, since a child blocked on a full buffer could not exit.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return bytes;
}

void colour_then_screen_clearing() {
  utils::console::write(utils::console::Stream::out, "\x1b[92mA\x1b[0m");
  utils::console::print_line("\x1b" "c\x1b[3J");
}

TEST(ConsoleModes, OnATerminalEveryWriteIsFollowedByAResetAndTheProcessEndsWithOne) {
  // In order: the first write and its reset, then the line's text with a reset before and after
  // the line end, then the reset at exit.
  EXPECT_EQ(written_by_child(Output::terminal, colour_then_screen_clearing),
            "\x1b[92mA\x1b[0m\x1b[0m"
            "\x1b" "c\x1b[3J\x1b[0m\n\x1b[0m"
            "\x1b[0m");
}

TEST(ConsoleModes, OffATerminalTheSequencesAreRemovedAndNoResetIsWritten) {
  EXPECT_EQ(written_by_child(Output::pipe, colour_then_screen_clearing), "A\x1b" "c\n");
}

}  // namespace
