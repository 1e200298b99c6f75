/*
 * Checks the text that utils::format_report makes of an exception. Small functions throw, caught()
 * turns what they throw into an exception_ptr, and the tests compare where pieces of the report
 * stand. They cover the order of stack frames, chained errors, the frames left out, source paths,
 * and the escaping of control characters. Several checks look for function names in the stack, so
 * renaming a helper means changing the strings too.
 */
#include "utils/crash.hpp"

#include "utils/errors.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Stands between an error and the one it was rethrown as. Both separators must match the report
// word for word, as they are searched for literally.
constexpr std::string_view cause_separator = "The above exception was the direct cause of the following exception:";
constexpr std::string_view context_separator = "During handling of the above exception, another exception occurred:";

// Optimisers may not see that these always throw, so both frames stay real calls.
volatile bool should_fail = true;
// Counted up after each call that should throw. Being volatile, the write cannot be removed, so
// the throwing call is never the last thing a function does and its frame cannot be replaced by a
// jump.
volatile int calls_completed = 0;

[[gnu::noinline]] void failing_inner_call() {
  if (should_fail) throw utils::DecodeError("bad byte");
  calls_completed = calls_completed + 1;
}

[[gnu::noinline]] void failing_outer_call() {
  failing_inner_call();
  calls_completed = calls_completed + 1;
}

// The returned pointer keeps the exception alive after the handler ends. It is null if body
// returns normally.
std::exception_ptr caught(void (*body)()) {
  try {
    body();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// Position of `needle` in `text`, failing the test when it is absent.
std::size_t position_of(const std::string& text, std::string_view needle) {
  const std::size_t at = text.find(needle);
  // An EXPECT and not an ASSERT, because ASSERT macros return without a value and this function
  // has to return one.
  EXPECT_NE(at, std::string::npos) << "no \"" << needle << "\" in:\n" << text;
  return at;
}

TEST(FormatReport, ListsTheStackOutermostCallFirstThenKindAndMessage) {
  const std::string report = utils::format_report(caught(failing_outer_call));
  EXPECT_LT(position_of(report, "Traceback"), position_of(report, "failing_outer_call"));
  EXPECT_LT(position_of(report, "failing_outer_call"), position_of(report, "failing_inner_call"));
  EXPECT_TRUE(report.ends_with("\nDecodeError: bad byte\n")) << report;
  // No escape character means that the report has no colour codes either.
  EXPECT_EQ(report.find('\x1b'), std::string::npos);
}

TEST(FormatReport, AnInterruptHasItsKindAlone) {
  const std::string report = utils::format_report(std::make_exception_ptr(utils::KeyboardInterrupt()));
  // The line ends right after the kind, with no colon or empty message.
  EXPECT_TRUE(report.ends_with("\nKeyboardInterrupt\n")) << report;
}

TEST(FormatReport, PrintsTheCauseFirst) {
  const std::string report = utils::format_report(caught([] {
    try {
      throw std::out_of_range("key 'versions' not found");
    } catch (...) {
      // The caught error is not passed along, yet the report must show it as the cause, so this
      // call has to stay inside the handler.
      utils::rethrow_as<utils::DecodeError>("the reply has no versions");
    }
  }));
  const std::size_t cause = position_of(report, "out_of_range: key 'versions' not found");
  const std::size_t separator = position_of(report, cause_separator);
  const std::size_t error = position_of(report, "DecodeError: the reply has no versions");
  EXPECT_LT(cause, separator);
  EXPECT_LT(separator, error);
  // The wrapper's own stack is shown for the outer error.
  EXPECT_LT(separator, position_of(report.substr(separator), "Traceback") + separator);
}

TEST(FormatReport, PrintsTheContextFirstWithItsOwnSeparator) {
  utils::EndOfInput second;
  // Must come before make_exception_ptr, which copies second: a context set later would not be in
  // the copy.
  second.set_context(std::make_exception_ptr(utils::KeyboardInterrupt()));
  const std::string report = utils::format_report(std::make_exception_ptr(second));
  const std::size_t first = position_of(report, "KeyboardInterrupt\n");
  const std::size_t separator = position_of(report, context_separator);
  const std::size_t then = position_of(report, "EndOfInput: EOF when reading a line\n");
  EXPECT_LT(first, separator);
  EXPECT_LT(separator, then);
  EXPECT_EQ(report.find(cause_separator), std::string::npos);
}

[[gnu::noinline]] void wrapping_call() {
  try {
    throw std::out_of_range("key 'versions' not found");
  } catch (...) {
    utils::rethrow_as<utils::DecodeError>("the reply has no versions");
  }
  calls_completed = calls_completed + 1;
}

// std::out_of_range records no stack of its own, so the one shown for it is that of the place
// where it was wrapped.
TEST(FormatReport, ALibraryCauseGetsTheStackWhereItWasWrapped) {
  const std::string report = utils::format_report(caught(wrapping_call));
  // Cuts the report at the separator, so the checks below see only the part about the cause.
  const std::string cause = report.substr(0, position_of(report, cause_separator));
  EXPECT_EQ(cause.find("no call stack"), std::string::npos) << report;
  EXPECT_LT(position_of(cause, "Traceback"), position_of(cause, "wrapping_call"));
  EXPECT_LT(position_of(cause, "wrapping_call"), position_of(cause, "out_of_range: key 'versions' not found"));
}

// The innermost frame shown, that of the last "  at " line.
std::string innermost_frame(const std::string& report) {
  const std::size_t last = report.rfind("\n  at ");
  // Starts one past the line feed that was matched and stops before the next one, so the result is
  // the single line "  at ..." without its line end.
  return last == std::string::npos ? "" : report.substr(last + 1, report.find('\n', last + 1) - last - 1);
}

[[gnu::noinline]] void interrupted_call() {
  if (should_fail) throw utils::KeyboardInterrupt();
  calls_completed = calls_completed + 1;
}

[[gnu::noinline]] void ended_input_call() {
  if (should_fail) throw utils::EndOfInput();
  calls_completed = calls_completed + 1;
}

[[gnu::noinline]] void failed_system_call() {
  if (should_fail) throw utils::OsError(2, "server.jar");
  calls_completed = calls_completed + 1;
}

// Each case throws in a different way, and the last frame must be the function that raised the
// error. Frames of the error constructors and of rethrow_as must not appear anywhere in the
// report.
TEST(FormatReport, TheStackEndsWhereTheErrorWasRaisedNotInsideTheErrorMachinery) {
  const struct {
    void (*body)();
    const char* raised_in;
  } cases[] = {
      {failing_inner_call, "failing_inner_call"}, {interrupted_call, "interrupted_call"},
      {ended_input_call, "ended_input_call"},     {failed_system_call, "failed_system_call"},
      {wrapping_call, "wrapping_call"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raised_in);
    const std::string report = utils::format_report(caught(c.body));
    EXPECT_NE(innermost_frame(report).find(c.raised_in), std::string::npos) << report;
    for (const char* machinery : {"Error::", "Interrupt::", "EndOfInput::", "rethrow_as"}) {
      EXPECT_EQ(report.find(machinery), std::string::npos) << machinery << " in:\n" << report;
    }
  }
}

TEST(FormatReport, SourcePathsAreShownFromTheSourceRoot) {
  const std::string report = utils::format_report(caught(failing_outer_call));
  EXPECT_NE(report.find(" (tests/utils/crash_test.cpp:"), std::string::npos) << report;
  // The path as the compiler was given it must not appear, only the one relative to the source
  // root.
  EXPECT_EQ(report.find(__FILE__), std::string::npos) << report;
}

TEST(FormatReport, MessagesAreEscapedOnceSoServerTextCannotDriveTheTerminal) {
  const std::string report = utils::format_report(caught([] {
    try {
      throw std::runtime_error("body \"\x1b]52;c;QQ==\x07\"");
    } catch (...) {
      utils::rethrow_as<utils::DecodeError>("GET https://host/\x1b[6n failed:\r\n\xc2\x9b" "2J");
    }
  }));
  // Each escape character must come out with a single backslash. Escaping the cause a second time
  // would double it.
  EXPECT_NE(report.find("runtime_error: body \"\\x1b]52;c;QQ==\\x07\"\n"), std::string::npos) << report;
  EXPECT_TRUE(report.ends_with("DecodeError: GET https://host/\\x1b[6n failed:\\r\\n\\u009b2J\n")) << report;
  EXPECT_EQ(report.find('\x1b'), std::string::npos);
  EXPECT_EQ(report.find('\r'), std::string::npos);
}

TEST(FormatReport, AnErrorWithoutAStackSaysSo) {
  // This error is never thrown through utils and carries no stack, so the report has to say that
  // instead of showing an empty list.
  const std::string report = utils::format_report(std::make_exception_ptr(std::runtime_error("plain")));
  EXPECT_NE(report.find("no call stack"), std::string::npos) << report;
  EXPECT_TRUE(report.ends_with("runtime_error: plain\n")) << report;
}

}  // namespace
