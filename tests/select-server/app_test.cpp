// The start of a run, end to end: the harness on a pseudo-terminal and through pipes,
// with the usage counter on a loopback server (or on a port where nothing listens).

#include "support/harness.hpp"
#include "support/https_server.hpp"
#include "support/process_runner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using test_support::ErrorStream;
using test_support::HttpsServer;
using test_support::PtyProcess;
using test_support::ScriptedReply;

constexpr std::string_view counter_path = "/get/@:Vossel-Script";
constexpr std::string_view reset = "\x1b[0m";
constexpr std::string_view crash_line = "\x1b[91mQuarnix脚本出现异常!!!\x1b[0m";
constexpr std::string_view wait_text = "回车退出";
constexpr std::string_view menu_prompt = "你的选择：";

// The order matters: the lines are joined as they stand here, and one test waits for the last of
// them as the sign that the banner is complete.
const std::string banner_lines[] = {
    "\x1b[92mMinecraftQuarnix脚本\x1b[0m",
    "\x1b[92m作者:测试作者\x1b[0m",
    "\x1b[92m仓库地址:https://repository.test/select-server\x1b[0m",
    "\x1b[92m测试许可\x1b[0m",
};

// The three texts appear again in `banner_lines` and `banner_stripped`, so a change here needs the
// same change in both.
nlohmann::json settings_with_counter(const std::string& counter_base) {
  return {{"usage_counter_base", counter_base},
          {"author_name", "测试作者"},
          {"repository_address", "https://repository.test/select-server"},
          {"banner_line4", "测试许可"}};
}

std::string unreachable_counter() { return "https://127.0.0.1:" + std::to_string(test_support::closed_port()); }

// The banner as a terminal receives it: each line is two writes, each followed by a reset.
std::string banner_on_terminal() {
  std::string bytes;
  for (const std::string& line : banner_lines) bytes += line + std::string(reset) + "\n" + std::string(reset);
  return bytes;
}

// The same four lines as `banner_lines`, without colour codes or resets, for runs whose output is
// a pipe.
std::string banner_stripped() {
  return "MinecraftQuarnix脚本\n作者:测试作者\n仓库地址:https://repository.test/select-server\n测试许可\n";
}

// The first menu as a terminal receives it, up to its prompt.
std::string first_menu_on_terminal() {
  std::string bytes;
  for (const char* entry : {"\x1b[92m1\x1b[0m,插件服", "\x1b[92m2\x1b[0m,混合服(插件+MOD)", "\x1b[92m3\x1b[0m,mod服"}) {
    bytes += entry + std::string(reset) + "\n" + std::string(reset);
  }
  return bytes + "\x1b[33m你的选择：\x1b[0m" + std::string(reset);
}

// Typed at the menu, these walk to a fixed link and decline it: the run stands at the
// wait of exit_().
constexpr std::string_view walk_to_exit_wait = "1\r3\r1\rn\r";

// GoogleTest makes a new fixture for each test, so every test starts with its own directory and
// with a counter server that has seen no requests.
class Start : public testing::Test {
 protected:
  test_support::TempDir dir;
  HttpsServer counter;

  test_support::LaunchOptions launch() { return test_support::harness_launch(dir, settings_with_counter(counter.base_url())); }
};

TEST_F(Start, OnATerminalEachBannerLineIsFollowedByResetsAndStandardOutputEndsWithOne) {
  // The reply has to be set before the process starts, since the counter is asked before the first
  // menu appears.
  counter.on(std::string(counter_path), ScriptedReply::text("<svg/>"));
  PtyProcess process(launch(), ErrorStream::pipe);
  ASSERT_TRUE(process.wait_for(first_menu_on_terminal())) << process.output();
  // Waiting only shows that the menu came at some point; this check also rules out any output
  // before the banner or between the banner and the menu.
  EXPECT_TRUE(process.output().starts_with(banner_on_terminal() + first_menu_on_terminal())) << process.output();
  // End of input at the menu, then at the crash hook's wait.
  process.type("\x04\x04");
  // The wait of the crash hook ends here by end of input, not by Enter, and that makes the status
  // 1 instead of 0.
  EXPECT_EQ(process.wait_exit(), 1) << process.output() << process.error_output();
  EXPECT_TRUE(process.output().ends_with(reset)) << process.output();
}

TEST_F(Start, ThroughPipesTheColoursAreGoneAndEmptyInputEndsWithStatusOne) {
  counter.on(std::string(counter_path), ScriptedReply::text("<svg/>"));
  const auto completed = test_support::run_piped(launch(), "");
  EXPECT_EQ(completed.status, 1);
  EXPECT_TRUE(completed.output.starts_with(banner_stripped())) << completed.output;
  // Neither stream is a terminal in this run, so both have to be free of escape bytes.
  EXPECT_EQ(completed.output.find('\x1b'), std::string::npos) << completed.output;
  EXPECT_EQ(completed.error_output.find('\x1b'), std::string::npos) << completed.error_output;
  // The first prompt meets the end of input, and so does the crash hook's own wait.
  EXPECT_NE(completed.output.find("Quarnix脚本出现异常!!!\n"), std::string::npos) << completed.output;
  EXPECT_NE(completed.output.find(wait_text), std::string::npos);
  EXPECT_NE(completed.error_output.find("EndOfInput: EOF when reading a line"), std::string::npos)
      << completed.error_output;
}

TEST_F(Start, AnUnreachableCounterEndsInTheCrashHookBeforeAnyMenu) {
  // Takes its own settings instead of `launch()`, because the fixture's counter would answer.
  PtyProcess process(test_support::harness_launch(dir, settings_with_counter(unreachable_counter())),
                     ErrorStream::pipe);
  ASSERT_TRUE(process.wait_for(wait_text)) << process.output();
  // The crash line follows the banner directly in the expected bytes, so a menu shown between them
  // would fail the comparison.
  const std::string expected = banner_on_terminal() + std::string(crash_line) + std::string(reset) + "\n" +
                               std::string(reset) + std::string(wait_text);
  EXPECT_TRUE(process.output().starts_with(expected)) << process.output();
  const std::string& report = process.error_output();
  EXPECT_NE(report.find("Traceback"), std::string::npos) << report;
  // The report has to name the function that was running, not only the error.
  EXPECT_NE(report.find("print_banner_and_count"), std::string::npos) << report;
  EXPECT_NE(report.find("HttpError: Couldn't connect to server"), std::string::npos) << report;
  process.type("\r");
  // Enter at the crash hook's wait gives status 0, although the run failed.
  EXPECT_EQ(process.wait_exit(), 0);
  EXPECT_EQ(process.output().find(menu_prompt), std::string::npos) << process.output();
}

TEST_F(Start, ACounterReplyWithAnErrorStatusIsNotShown) {
  for (const int status : {404, 500}) {
    SCOPED_TRACE(status);
    // A new server for each status, so the request count below starts from 0 in both rounds.
    HttpsServer failing_counter;
    failing_counter.on(std::string(counter_path), ScriptedReply::text("counter says no", status));
    PtyProcess process(test_support::harness_launch(dir, settings_with_counter(failing_counter.base_url())),
                       ErrorStream::pipe);
    ASSERT_TRUE(process.wait_for(first_menu_on_terminal())) << process.output();
    EXPECT_EQ(failing_counter.count(std::string(counter_path)), 1u);
    // Compared as a whole rather than searched: neither the reply's text nor a message about the
    // status may appear anywhere. The empty error output below completes this.
    EXPECT_EQ(process.output(), banner_on_terminal() + first_menu_on_terminal());
    EXPECT_EQ(process.error_output(), "");
  }
}

TEST_F(Start, CtrlCAtAPromptIsReportedAndEnterEndsWithStatusZero) {
  counter.on(std::string(counter_path), ScriptedReply::text("<svg/>"));
  // The first round types nothing and interrupts the menu; the second walks on to the wait of
  // `exit_()` and interrupts there.
  for (const std::string_view walk : {std::string_view(), walk_to_exit_wait}) {
    SCOPED_TRACE(walk.empty() ? "at the menu" : "at the wait of exit_()");
    PtyProcess process(launch(), ErrorStream::pipe);
    ASSERT_TRUE(process.wait_for(menu_prompt)) << process.output();
    process.type(walk);
    if (!walk.empty()) {
      ASSERT_TRUE(process.wait_for(wait_text)) << process.output();
    }
    // Marks where the new output begins. In the second round `exit_()` has already printed the
    // wait text, so a search from the start would match that text and not the crash hook's.
    const std::size_t before = process.output().size();
    // The terminal turns this byte into SIGINT, so the test takes the same way as a real key
    // press.
    process.type("\x03");
    ASSERT_TRUE(process.wait_for(std::string(crash_line) + std::string(reset) + "\n", before)) << process.output();
    ASSERT_TRUE(process.wait_for(wait_text, before)) << process.output();
    // The line ends on both sides show that the name stands alone on its line, with no message
    // after it.
    EXPECT_NE(process.error_output().find("\nKeyboardInterrupt\n"), std::string::npos) << process.error_output();
    EXPECT_NE(process.error_output().find("Traceback"), std::string::npos) << process.error_output();
    EXPECT_EQ(process.error_output().find('\x1b'), std::string::npos) << process.error_output();
    process.type("\r");
    EXPECT_EQ(process.wait_exit(), 0) << process.error_output();
  }
}

TEST_F(Start, CtrlCInsideTheCounterRequestIsReported) {
  // The reply's head comes at once, its body not before the test ends.
  ScriptedReply stalled = ScriptedReply::text("<svg/>");
  stalled.piece_size = 1;
  stalled.piece_delay = std::chrono::minutes(5);
  counter.on(std::string(counter_path), stalled);
  PtyProcess process(launch(), ErrorStream::pipe);
  // The counter is asked after the last banner line, so from here on the run is at the request,
  // which the stalled body keeps open.
  ASSERT_TRUE(process.wait_for(banner_lines[3])) << process.output();
  process.type("\x03");
  ASSERT_TRUE(process.wait_for(wait_text)) << process.output();
  EXPECT_NE(process.output().find(crash_line), std::string::npos) << process.output();
  // Shows that the interrupt was raised inside the request and not at some later prompt.
  EXPECT_NE(process.error_output().find("print_banner_and_count"), std::string::npos) << process.error_output();
  EXPECT_NE(process.error_output().find("\nKeyboardInterrupt\n"), std::string::npos) << process.error_output();
  process.type("\r");
  EXPECT_EQ(process.wait_exit(), 0);
  EXPECT_EQ(process.output().find(menu_prompt), std::string::npos) << process.output();
}

TEST_F(Start, CtrlCAtTheCrashHooksWaitEndsWithStatusOne) {
  counter.on(std::string(counter_path), ScriptedReply::text("<svg/>"));
  PtyProcess process(launch(), ErrorStream::pipe);
  ASSERT_TRUE(process.wait_for(menu_prompt)) << process.output();
  // As the first Ctrl+C has not been typed yet, everything from this position on is the answer to
  // it.
  const std::size_t before = process.output().size();
  process.type("\x03");
  ASSERT_TRUE(process.wait_for(crash_line, before)) << process.output();
  ASSERT_TRUE(process.wait_for(wait_text, before)) << process.output();
  // Sent only after the wait text has appeared, so it meets the crash hook's wait and not the
  // handling of the first Ctrl+C.
  process.type("\x03");
  EXPECT_EQ(process.wait_exit(), 1);
  // The platform's report: the hook's own failure and the first error once more.
  const std::string& report = process.error_output();
  std::size_t interrupts = 0;
  // Each search starts one past the last hit, so no occurrence is counted twice.
  for (std::size_t at = report.find("KeyboardInterrupt"); at != std::string::npos;
       at = report.find("KeyboardInterrupt", at + 1)) {
    ++interrupts;
  }
  // One from the crash hook's own report of the first Ctrl+C, and two from the report that follows
  // the second. A lower bound leaves room for further mentions of the name.
  EXPECT_GE(interrupts, 3u) << report;
}

TEST_F(Start, EveryKindOfLineEndEndsAnAnswer) {
  counter.on(std::string(counter_path), ScriptedReply::text("<svg/>"));
  for (const std::string line_end : {"\n", "\r\n", "\r"}) {
    // Prints the line end in escaped form, so a failure shows which of the three was in use.
    SCOPED_TRACE(testing::PrintToString(line_end));
    std::string input;
    // Four answers lead to `exit_()`, and the empty fifth ends its wait. With "\r\n" this also
    // checks that the "\n" is dropped: if it ended a line of its own, "1\r\n3\r\n" would be read
    // as "1", "", "3" and the walk would go astray.
    for (const char* answer : {"1", "3", "1", "n", ""}) input += answer + line_end;
    const auto completed = test_support::run_piped(launch(), input);
    EXPECT_EQ(completed.status, 0) << completed.error_output;
    // A pipe echoes nothing, so the wait text follows the question directly, without the typed
    // "n".
    EXPECT_NE(completed.output.find("自动下载?(y/n): 回车退出\n"), std::string::npos) << completed.output;
  }
}

TEST_F(Start, TextThatIsNotUtf8ReachesTheCrashHook) {
  counter.on(std::string(counter_path), ScriptedReply::text("<svg/>"));
  // The bytes 0xff and 0xfe occur in no UTF-8 text. The first "\n" ends the bad line and the
  // second answers the crash hook's wait, hence status 0.
  const auto completed = test_support::run_piped(launch(), "\xff\xfe\n\n");
  EXPECT_EQ(completed.status, 0) << completed.error_output;
  EXPECT_NE(completed.output.find("Quarnix脚本出现异常!!!\n"), std::string::npos) << completed.output;
  EXPECT_NE(completed.error_output.find("DecodeError"), std::string::npos) << completed.error_output;
}

TEST_F(Start, WithStandardInputClosedTheStartFailsWithThePlainReport) {
  test_support::LaunchOptions options = launch();
  options.close_standard_input = true;
  const auto completed = test_support::run_piped(options, "");
  EXPECT_EQ(completed.status, 1);
  // The stream check is the first step of `ready`, so the run stops before the banner and before
  // the crash hook is installed. That is also why there is no colour and no wait text in the
  // report.
  EXPECT_EQ(completed.output, "");
  EXPECT_NE(completed.error_output.find("StartupError: standard input is not open"), std::string::npos)
      << completed.error_output;
  EXPECT_EQ(completed.error_output.find('\x1b'), std::string::npos) << completed.error_output;
  EXPECT_EQ(completed.error_output.find(wait_text), std::string::npos) << completed.error_output;
  // The failure comes before the usage counter is asked.
  EXPECT_EQ(counter.count(std::string(counter_path)), 0u);
}

}  // namespace
