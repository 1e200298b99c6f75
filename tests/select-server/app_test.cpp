// The start of a run, end to end: the harness on a pseudo-terminal and through pipes,
// with the usage counter on a loopback server (or on a port where nothing listens).

#include "support/harness.hpp"
#include "support/https_server.hpp"
#include "support/process_runner.hpp"
#include "support/raw_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using test_support::ErrorStream;
using test_support::HttpsServer;
using test_support::PtyProcess;
using test_support::ScriptedReply;

// The usage counter's path below usage_counter_base. A test that has to get past the banner
// scripts a reply here before it launches the process.
constexpr std::string_view counter_path = "/get/@:Vossel-Script";
constexpr std::string_view reset = "\x1b[0m";
constexpr std::string_view crash_line = "\x1b[91mQuarnix脚本出现异常!!!\x1b[0m";
constexpr std::string_view wait_text = "回车退出";
constexpr std::string_view menu_prompt = "你的选择：";

const std::string banner_lines[] = {
    "\x1b[92mMinecraftQuarnix脚本\x1b[0m",
    "\x1b[92m作者:测试作者\x1b[0m",
    "\x1b[92m仓库地址:https://repository.test/select-server\x1b[0m",
    "\x1b[92m测试许可\x1b[0m",
};

// The author, address and last line given here are repeated in banner_lines and in
// banner_stripped(), so a change to one of the texts has to be made in all three places.
nlohmann::json settings_with_counter(const std::string& counter_base) {
  return {{"usage_counter_base", counter_base},
          {"author_name", "测试作者"},
          {"repository_address", "https://repository.test/select-server"},
          {"banner_line4", "测试许可"}};
}

// A closed loopback port refuses the connection at once, so the failure needs neither a time-out
// nor an outside network.
std::string unreachable_counter() { return "https://127.0.0.1:" + std::to_string(test_support::closed_port()); }

// The banner as a terminal receives it: each line is two writes, each followed by a reset.
std::string banner_on_terminal() {
  std::string bytes;
  // Each entry already ends in its own reset, so a banner line carries three in all: one inside
  // the entry, one before the line end and one after it.
  for (const std::string& line : banner_lines) bytes += line + std::string(reset) + "\n" + std::string(reset);
  return bytes;
}

std::string banner_stripped() {
  return "MinecraftQuarnix脚本\n作者:测试作者\n仓库地址:https://repository.test/select-server\n测试许可\n";
}

// The first menu as a terminal receives it, up to its prompt.
std::string first_menu_on_terminal() {
  std::string bytes;
  // Just the number is coloured, and the label after the comma is plain. The resets around the
  // line end come from the two writes, as in the banner.
  for (const char* entry : {"\x1b[92m1\x1b[0m,插件服", "\x1b[92m2\x1b[0m,混合服(插件+MOD)", "\x1b[92m3\x1b[0m,mod服"}) {
    bytes += entry + std::string(reset) + "\n" + std::string(reset);
  }
  // The prompt is a single write without a line end, so one reset follows the one it carries
  // itself. Ending the expected bytes here also means the tool is ready for an answer once they
  // have arrived.
  return bytes + "\x1b[33m你的选择：\x1b[0m" + std::string(reset);
}

// Typed at the menu, these walk to a fixed link and decline it: the run stands at the
// wait of exit_().
constexpr std::string_view walk_to_exit_wait = "1\r3\r1\rn\r";

// Each test gets a fresh folder and a fresh loopback counter, so request counts start at zero.
// launch() takes the counter's current address; tests that need another counter or more settings
// call harness_launch themselves.
class Start : public testing::Test {
 protected:
  test_support::TempDir dir;
  HttpsServer counter;

  test_support::LaunchOptions launch() { return test_support::harness_launch(dir, settings_with_counter(counter.base_url())); }
};

TEST_F(Start, OnATerminalEachBannerLineIsFollowedByResetsAndStandardOutputEndsWithOne) {
  counter.on(std::string(counter_path), ScriptedReply::text("<svg/>"));
  // Standard error goes to a pipe of its own, which keeps the crash report out of the terminal
  // bytes and lets them be compared exactly.
  PtyProcess process(launch(), ErrorStream::pipe);
  ASSERT_TRUE(process.wait_for(first_menu_on_terminal())) << process.output();
  EXPECT_TRUE(process.output().starts_with(banner_on_terminal() + first_menu_on_terminal())) << process.output();
  // End of input at the menu, then at the crash hook's wait.
  process.type("\x04\x04");
  // The first end of input fails the menu prompt and the second fails the hook's wait, which gives
  // status 1. Enter at that same wait gives 0, as the tests below show.
  EXPECT_EQ(process.wait_exit(), 1) << process.output() << process.error_output();
  // The last bytes must be a reset even on this failing way out, so that no colour is left on for
  // whatever uses the terminal next.
  EXPECT_TRUE(process.output().ends_with(reset)) << process.output();
}

TEST_F(Start, ThroughPipesTheColoursAreGoneAndEmptyInputEndsWithStatusOne) {
  counter.on(std::string(counter_path), ScriptedReply::text("<svg/>"));
  const auto completed = test_support::run_piped(launch(), "");
  EXPECT_EQ(completed.status, 1);
  EXPECT_TRUE(completed.output.starts_with(banner_stripped())) << completed.output;
  // The escape byte is looked for in both streams, because the crash report on standard error has
  // to lose its colours as well as the normal output.
  EXPECT_EQ(completed.output.find('\x1b'), std::string::npos) << completed.output;
  EXPECT_EQ(completed.error_output.find('\x1b'), std::string::npos) << completed.error_output;
  // The first prompt meets the end of input, and so does the crash hook's own wait.
  EXPECT_NE(completed.output.find("Quarnix脚本出现异常!!!\n"), std::string::npos) << completed.output;
  EXPECT_NE(completed.output.find(wait_text), std::string::npos);
  // The check covers the error's kind and its message together, so a crash for some other reason
  // would not pass.
  EXPECT_NE(completed.error_output.find("EndOfInput: EOF when reading a line"), std::string::npos)
      << completed.error_output;
}

TEST_F(Start, AnUnreachableCounterEndsInTheCrashHookBeforeAnyMenu) {
  PtyProcess process(test_support::harness_launch(dir, settings_with_counter(unreachable_counter())),
                     ErrorStream::pipe);
  ASSERT_TRUE(process.wait_for(wait_text)) << process.output();
  // Comparing from the very first byte pins the order: the whole banner, then the crash line, then
  // the wait, with no other output in between.
  const std::string expected = banner_on_terminal() + std::string(crash_line) + std::string(reset) + "\n" +
                               std::string(reset) + std::string(wait_text);
  EXPECT_TRUE(process.output().starts_with(expected)) << process.output();
  const std::string& report = process.error_output();
  EXPECT_NE(report.find("Traceback"), std::string::npos) << report;
  // The function's name in the trace places the failure in the banner and counter step and not in
  // a later one.
  EXPECT_NE(report.find("print_banner_and_count"), std::string::npos) << report;
  EXPECT_NE(report.find("HttpError: Couldn't connect to server"), std::string::npos) << report;
  // Enter answers the hook's wait, and the status is then 0 although the run crashed. Only after
  // the exit is the output complete enough to show that no menu came.
  process.type("\r");
  EXPECT_EQ(process.wait_exit(), 0);
  EXPECT_EQ(process.output().find(menu_prompt), std::string::npos) << process.output();
}

TEST_F(Start, ACounterReplyWithAnErrorStatusIsNotShown) {
  for (const int status : {404, 500}) {
    SCOPED_TRACE(status);
    // A server for each status keeps the count below at exactly one per round. It also shows that
    // an error status is not asked for again.
    HttpsServer failing_counter;
    failing_counter.on(std::string(counter_path), ScriptedReply::text("counter says no", status));
    PtyProcess process(test_support::harness_launch(dir, settings_with_counter(failing_counter.base_url())),
                       ErrorStream::pipe);
    ASSERT_TRUE(process.wait_for(first_menu_on_terminal())) << process.output();
    EXPECT_EQ(failing_counter.count(std::string(counter_path)), 1u);
    // Full equality is needed here, since a prefix check would let the reply's body "counter says
    // no" slip through after the menu.
    EXPECT_EQ(process.output(), banner_on_terminal() + first_menu_on_terminal());
    EXPECT_EQ(process.error_output(), "");
  }
}

TEST_F(Start, CtrlCAtAPromptIsReportedAndEnterEndsWithStatusZero) {
  counter.on(std::string(counter_path), ScriptedReply::text("<svg/>"));
  // The empty walk stays at the menu; the other one first answers four prompts. This puts the
  // interrupt at two different waits of the tool.
  for (const std::string_view walk : {std::string_view(), walk_to_exit_wait}) {
    SCOPED_TRACE(walk.empty() ? "at the menu" : "at the wait of exit_()");
    PtyProcess process(launch(), ErrorStream::pipe);
    ASSERT_TRUE(process.wait_for(menu_prompt)) << process.output();
    process.type(walk);
    if (!walk.empty()) {
      ASSERT_TRUE(process.wait_for(wait_text)) << process.output();
    }
    // Searches after the key press start from this offset. On the second walk the wait text is
    // already on the screen, so a search from the start would match the old text at once and prove
    // nothing about the hook.
    const std::size_t before = process.output().size();
    process.type("\x03");
    ASSERT_TRUE(process.wait_for(std::string(crash_line) + std::string(reset) + "\n", before)) << process.output();
    ASSERT_TRUE(process.wait_for(wait_text, before)) << process.output();
    // The line ends on both sides require the bare name on a line of its own, with no message
    // behind it. The report is read after the hook's wait text has arrived, so the check relies on
    // the report being written before that wait.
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
  // Pieces of one byte, five minutes apart, keep the six-byte body unfinished, so the client is
  // still reading when the interrupt comes.
  stalled.piece_size = 1;
  stalled.piece_delay = std::chrono::minutes(5);
  counter.on(std::string(counter_path), stalled);
  PtyProcess process(launch(), ErrorStream::pipe);
  // The fourth line is the last of the banner, and the request follows it. Waiting for it keeps
  // the interrupt from landing before the banner is complete.
  ASSERT_TRUE(process.wait_for(banner_lines[3])) << process.output();
  process.type("\x03");
  ASSERT_TRUE(process.wait_for(wait_text)) << process.output();
  EXPECT_NE(process.output().find(crash_line), std::string::npos) << process.output();
  EXPECT_NE(process.error_output().find("print_banner_and_count"), std::string::npos) << process.error_output();
  EXPECT_NE(process.error_output().find("\nKeyboardInterrupt\n"), std::string::npos) << process.error_output();
  process.type("\r");
  EXPECT_EQ(process.wait_exit(), 0);
  // The interrupt must end the run and not merely the request; a tool that gave up on the counter
  // and went on would print the menu.
  EXPECT_EQ(process.output().find(menu_prompt), std::string::npos) << process.output();
}

TEST_F(Start, CtrlCAtTheCrashHooksWaitEndsWithStatusOne) {
  counter.on(std::string(counter_path), ScriptedReply::text("<svg/>"));
  PtyProcess process(launch(), ErrorStream::pipe);
  ASSERT_TRUE(process.wait_for(menu_prompt)) << process.output();
  // Neither crash text is on the screen yet, but the offset ties both searches to what follows the
  // first Ctrl+C.
  const std::size_t before = process.output().size();
  process.type("\x03");
  ASSERT_TRUE(process.wait_for(crash_line, before)) << process.output();
  ASSERT_TRUE(process.wait_for(wait_text, before)) << process.output();
  process.type("\x03");
  // An interrupted wait counts as a failure of the hook itself, hence 1, where Enter would have
  // given 0.
  EXPECT_EQ(process.wait_exit(), 1);
  // The platform's report: the hook's own failure and the first error once more.
  const std::string& report = process.error_output();
  std::size_t interrupts = 0;
  for (std::size_t at = report.find("KeyboardInterrupt"); at != std::string::npos;
       at = report.find("KeyboardInterrupt", at + 1)) {
    ++interrupts;
  }
  // One mention comes from the hook's report of the first Ctrl+C and two from the final report, so
  // three is the least. A lower bound leaves room for further mentions in the trace.
  EXPECT_GE(interrupts, 3u) << report;
}

TEST_F(Start, EveryKindOfLineEndEndsAnAnswer) {
  counter.on(std::string(counter_path), ScriptedReply::text("<svg/>"));
  // "\r\n" is the delicate case: were it taken as two line ends, an empty answer would follow each
  // real one and the walk would go astray at the second prompt.
  for (const std::string line_end : {"\n", "\r\n", "\r"}) {
    // Printing the string in escaped form keeps the trace readable, as the value consists of
    // nothing but control characters.
    SCOPED_TRACE(testing::PrintToString(line_end));
    std::string input;
    // The same walk as walk_to_exit_wait, with a final empty answer for the wait itself, which is
    // why the status is 0.
    for (const char* answer : {"1", "3", "1", "n", ""}) input += answer + line_end;
    const auto completed = test_support::run_piped(launch(), input);
    EXPECT_EQ(completed.status, 0) << completed.error_output;
    // Piped answers are not echoed, so the download question and the wait text stand next to each
    // other on one line.
    EXPECT_NE(completed.output.find("自动下载?(y/n): 回车退出\n"), std::string::npos) << completed.output;
  }
}

TEST_F(Start, TextThatIsNotUtf8ReachesTheCrashHook) {
  counter.on(std::string(counter_path), ScriptedReply::text("<svg/>"));
  // Neither 0xff nor 0xfe can occur in UTF-8, so the first line fails to decode. The empty second
  // line then answers the hook's wait, which gives status 0.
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
  // The streams are readied before the crash hook is installed, so this failure comes ahead of the
  // banner and gets neither the coloured crash line nor a wait for Enter, which could not be
  // answered anyway.
  EXPECT_EQ(completed.output, "");
  EXPECT_NE(completed.error_output.find("StartupError: standard input is not open"), std::string::npos)
      << completed.error_output;
  EXPECT_EQ(completed.error_output.find('\x1b'), std::string::npos) << completed.error_output;
  EXPECT_EQ(completed.error_output.find(wait_text), std::string::npos) << completed.error_output;
  // No request may have gone out, because the counter is asked only after the banner.
  EXPECT_EQ(counter.count(std::string(counter_path)), 0u);
}

// Hostile text from servers: shown with its controls as visible escapes, on the terminal
// and through pipes alike, while the tool's own colours and clearing stay as they are.

// Bytes that must never reach the console from outside text.
bool holds_raw_hostile_bytes(const std::string& text) {
  // Whole sequences are listed for the escape byte, since the tool's own colours begin with it
  // too. The bare "\r" means that checked output must have plain "\n" line ends. 0xff cannot be
  // part of valid UTF-8, so the Chinese texts do not trip the check.
  for (const std::string_view raw : {"\x1b[6n", "\x1b]52", "\x07", "\r", "\b", "\x7f", "\xc2\x9b", "\xff"}) {
    if (text.find(raw) != std::string::npos) return true;
  }
  return false;
}

// A reason phrase asking for the cursor position (whose answer the terminal would type
// into the next prompt), setting the clipboard (OSC 52), backspacing, then a C1 CSI and
// a byte that is no UTF-8. No service sends this; a hostile one might.
constexpr std::string_view hostile_reason = "Not\x1b[6n\x1b]52;c;QQ==\x07\b Found\xff\xc2\x9b";
constexpr std::string_view hostile_reason_shown = "Not\\x1b[6n\\x1b]52;c;QQ==\\x07\\x08 Found\\xff\\u009b";

std::string raw_reply_with_status(int status) {
  // Written out by hand so that the reason phrase goes into the status line byte for byte. The
  // zero length and the closed connection leave a client no body to wait for.
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(hostile_reason) +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

class HostileReplies : public Start {
 protected:
  HostileReplies() {
    // The counter's server also plays the version API, so tests point purpur_api_base at the same
    // address.
    counter.on(std::string(counter_path), ScriptedReply::text("<svg/>"));
    // Purpur download API v2 version list, as served in December 2026, with hostile names.
    counter.on("/v2/purpur/", ScriptedReply::json(R"({"project":"purpur","versions":[
        "1.20\u001b[6n", "\u001b]52;c;ZXZpbA==\u0007", "a\rb\b", "\u009b2J\u007f"]})"));
  }

  test_support::LaunchOptions launch_with(nlohmann::json more) {
    nlohmann::json settings = settings_with_counter(counter.base_url());
    // update() adds the given keys and lets them win over equal ones, so a test can also replace a
    // counter setting.
    settings.update(more);
    return test_support::harness_launch(dir, settings);
  }
};

// Three answers lead to the version list and no more follow. The piped run therefore ends at the
// next prompt by end of input, and its status is not checked.
constexpr std::string_view to_purpur_versions = "1\n1\n1\n";
// These must stay in the order of the scripted versions, since the tests join them into one block
// and look for it as a whole.
const std::string hostile_names_shown[] = {"1.20\\x1b[6n", "\\x1b]52;c;ZXZpbA==\\x07", "a\\rb\\x08", "\\u009b2J\\x7f"};

TEST_F(HostileReplies, VersionNamesAreShownEscapedOnATerminal) {
  PtyProcess process(launch_with({{"purpur_api_base", counter.base_url()}}), ErrorStream::pipe);
  ASSERT_TRUE(process.wait_for(menu_prompt)) << process.output();
  process.type("1\r1\r1\r");
  ASSERT_TRUE(process.wait_for(hostile_names_shown[3])) << process.output();
  // The menu prompt has already been shown before, so the search starts at the last name. A prompt
  // after that point means the whole list has been printed.
  ASSERT_TRUE(process.wait_for(menu_prompt, process.output().find(hostile_names_shown[3]))) << process.output();
  std::string listed;
  for (const std::string& name : hostile_names_shown) {
    listed += "\x1b[96m" + name + "\x1b[0m" + std::string(reset) + "\n" + std::string(reset);
  }
  // The literal is split because "c" is a hexadecimal digit: written together, \x1bc would be read
  // as one oversized escape.
  EXPECT_NE(process.output().find("\x1b" "c\x1b[3J"), std::string::npos) << process.output();
  EXPECT_NE(process.output().find(listed), std::string::npos) << process.output();
  EXPECT_FALSE(holds_raw_hostile_bytes(process.output())) << testing::PrintToString(process.output());
}

TEST_F(HostileReplies, VersionNamesAreShownEscapedThroughPipes) {
  const auto completed =
      test_support::run_piped(launch_with({{"purpur_api_base", counter.base_url()}}), to_purpur_versions);
  std::string listed;
  for (const std::string& name : hostile_names_shown) listed += name + "\n";
  // Joining the heading to the list proves that the names follow it directly, one to a line, so
  // the "\r" inside the third name did not split it.
  EXPECT_NE(completed.output.find("支持的版本(可能会加载一段时间）：\n" + listed), std::string::npos)
      << testing::PrintToString(completed.output);
  EXPECT_FALSE(holds_raw_hostile_bytes(completed.output)) << testing::PrintToString(completed.output);
}

TEST_F(HostileReplies, TheDownloadErrorLineShowsAHostileReasonPhraseEscapedOnOneLine) {
  test_support::RawServer hostile(test_support::RawServer::Transport::plain, raw_reply_with_status(404));
  const std::string url = hostile.base_url() + "/panda.jar";
  const std::string line = "下载错误:404 Client Error: " + std::string(hostile_reason_shown) + " for url: " + url;
  {
    SCOPED_TRACE("on a terminal");
    PtyProcess process(launch_with({{"panda_url", url}}), ErrorStream::pipe);
    ASSERT_TRUE(process.wait_for(menu_prompt)) << process.output();
    // The same walk as walk_to_exit_wait, except that the link is accepted, so the download starts
    // and fails with the hostile status line.
    process.type("1\r3\r1\ry\r");
    ASSERT_TRUE(process.wait_for(wait_text)) << process.output();
    // Matching through to the line end shows that the whole message, URL included, stayed on one
    // line.
    EXPECT_NE(process.output().find(line + std::string(reset) + "\n"), std::string::npos)
        << testing::PrintToString(process.output());
    EXPECT_FALSE(holds_raw_hostile_bytes(process.output())) << testing::PrintToString(process.output());
  }
  {
    SCOPED_TRACE("through pipes");
    // The last empty line answers the wait that follows the reported failure.
    const auto completed = test_support::run_piped(launch_with({{"panda_url", url}}), "1\n3\n1\ny\n\n");
    EXPECT_NE(completed.output.find(line + "\n"), std::string::npos) << testing::PrintToString(completed.output);
    EXPECT_FALSE(holds_raw_hostile_bytes(completed.output)) << testing::PrintToString(completed.output);
  }
}

TEST_F(HostileReplies, TheGithubClientsLineAndTheCrashReportShowAHostileReasonEscaped) {
  test_support::RawServer hostile(test_support::RawServer::Transport::plain, raw_reply_with_status(403));
  constexpr std::string_view to_leaf_versions = "1\r1\r3\r";
  {
    SCOPED_TRACE("on a terminal");
    // With no separate error stream, standard error arrives on the terminal too, so the client's
    // line and the crash report are both found in the one output.
    PtyProcess process(launch_with({{"github_api_base", hostile.base_url()}}));
    ASSERT_TRUE(process.wait_for(menu_prompt)) << process.output();
    process.type(to_leaf_versions);
    ASSERT_TRUE(process.wait_for(wait_text)) << process.output();
    const std::string& output = process.output();
    // The client's own line, then the report's last line: both quote the reason.
    EXPECT_NE(output.find(": 403 " + std::string(hostile_reason_shown) + "\n"), std::string::npos)
        << testing::PrintToString(output);
    // Different first and last positions mean that the phrase occurs at least twice, so the report
    // quotes it as well as the client's line.
    EXPECT_NE(output.rfind(hostile_reason_shown), output.find(hostile_reason_shown)) << testing::PrintToString(output);
    // The tool's own colours and clearing pass unchanged.
    EXPECT_NE(output.find(std::string(crash_line) + std::string(reset)), std::string::npos) << output;
    EXPECT_NE(output.find("\x1b" "c\x1b[3J"), std::string::npos) << output;
    EXPECT_FALSE(holds_raw_hostile_bytes(output)) << testing::PrintToString(output);
  }
  {
    SCOPED_TRACE("through pipes");
    const auto completed = test_support::run_piped(launch_with({{"github_api_base", hostile.base_url()}}), "1\n1\n3\n\n");
    const std::string& report = completed.error_output;
    EXPECT_NE(report.find(": 403 " + std::string(hostile_reason_shown) + "\n"), std::string::npos)
        << testing::PrintToString(report);
    EXPECT_NE(report.find("Traceback"), std::string::npos) << report;
    // Through pipes both quotes land on standard error, so the two-places check is made on the
    // report.
    EXPECT_NE(report.rfind(hostile_reason_shown), report.find(hostile_reason_shown)) << testing::PrintToString(report);
    EXPECT_FALSE(holds_raw_hostile_bytes(report)) << testing::PrintToString(report);
  }
}

}  // namespace
