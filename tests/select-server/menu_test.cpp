// The whole run through the harness: the menu walk, the fixed links, the version screen
// and the confirmation.

#include "support/harness.hpp"
#include "support/https_server.hpp"
#include "support/process_runner.hpp"
#include "support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

namespace {

using test_support::HttpsServer;
using test_support::ScriptedReply;
using test_support::TempDir;
using testing::HasSubstr;
using testing::Not;

constexpr std::string_view first_screen =
    "1,插件服\n2,混合服(插件+MOD)\n3,mod服\n你的选择：";
constexpr std::string_view crash_line = "Quarnix脚本出现异常!!!\n";

// Starts the tool as a separate process in a fresh folder, gives it all its answers at once
// through a pipe, and checks the output and exit status afterwards. In the input 1, 3, 1, y and a
// blank line, three answers walk the menus, y agrees to the download and the blank line answers
// the exit prompt.
class MenuRun : public testing::Test {
 protected:
  MenuRun() {
    server.on("/get/@:Vossel-Script", ScriptedReply::text("counted"));
    server.on("/panda.jar", ScriptedReply::text("panda bytes"));
  }

  test_support::Completed run(std::string_view input) {
    // The harness takes these addresses as settings, so both the usage counter and the fixed link
    // lead to the scripted server.
    return test_support::run_piped(
        test_support::harness_launch(dir, {{"usage_counter_base", server.base_url()},
                                           {"panda_url", server.base_url() + "/panda.jar"}}),
        input);
  }

  HttpsServer server;
  TempDir dir;
};

TEST_F(MenuRun, FirstScreenFollowsTheBanner) {
  // Empty input is enough here, because the banner and the first menu are printed before anything
  // is read.
  const auto result = run("");
  EXPECT_THAT(result.output, HasSubstr("MinecraftQuarnix脚本\n"));
  EXPECT_THAT(result.output, HasSubstr(std::string("本工具以 MIT 许可证发布\n") + std::string(first_screen)));
}

struct RootAnswer {
  const char* name;
  const char* answer;
  const char* next_screen;  // what follows the first prompt; nullptr: the crash hook
};

// GoogleTest finds this overload by argument-dependent lookup. Without it, a failing row would be
// shown as the raw bytes of the struct's pointers.
void PrintTo(const RootAnswer& answer, std::ostream* out) { *out << '"' << answer.answer << '"'; }

class RootAnswers : public MenuRun, public testing::WithParamInterface<RootAnswer> {};

TEST_P(RootAnswers, SelectAsTheNumberSays) {
  const auto result = run(std::string(GetParam().answer) + "\n");
  // Searching for the prompt and the next screen as one text proves that nothing is printed
  // between them.
  const std::string after_prompt = std::string(first_screen);
  if (GetParam().next_screen != nullptr) {
    EXPECT_THAT(result.output, HasSubstr(after_prompt + GetParam().next_screen));
  } else {
    EXPECT_THAT(result.output, HasSubstr(after_prompt + std::string(crash_line)));
    EXPECT_THAT(result.error_output, HasSubstr("MenuChoiceError"));
  }
}

constexpr const char* plugin_screen = "1,MC 版本1.16.5+\n2,MC 版本1.12.2\n3,MC 版本1.8.8\n你的选择：";
constexpr const char* hybrid_screen = "1,Forge混合\n2,Fabric混合\n你的选择：";
constexpr const char* mod_screen = "1,Forge\n2,NeoForge\n3,Fabric(不要选择这个)\n你的选择：";

// The index is the number minus one, and a negative index counts from the end of the three
// entries. So 1 gives index 0, 0 gives -1 and thus the last entry, -1 gives -2, the middle one,
// and -2 gives -3, the first; -3 gives -4, which lies outside. A plus sign, leading zeros,
// surrounding blanks and full-width digits are all accepted, a decimal point is not.
INSTANTIATE_TEST_SUITE_P(
    Table, RootAnswers,
    testing::Values(RootAnswer{"one", "1", plugin_screen}, RootAnswer{"plus_one", "+1", plugin_screen},
                    RootAnswer{"leading_zero", "01", plugin_screen},
                    RootAnswer{"full_width_one", "\xef\xbc\x91", plugin_screen},
                    RootAnswer{"blanks_around", " 1 ", plugin_screen}, RootAnswer{"zero_is_last", "0", mod_screen},
                    RootAnswer{"minus_one", "-1", hybrid_screen}, RootAnswer{"minus_two", "-2", plugin_screen},
                    RootAnswer{"minus_three", "-3", nullptr}, RootAnswer{"four", "4", nullptr},
                    RootAnswer{"empty_line", "", nullptr}, RootAnswer{"letter", "a", nullptr},
                    RootAnswer{"decimal_point", "1.0", nullptr}),
    [](const testing::TestParamInfo<RootAnswer>& info) { return info.param.name; });

TEST_F(MenuRun, ANumberThatSelectsNoEntryIsNamedAsTyped) {
  // "+0_4" reads as 4, with an underscore between the digits. The longest numbers do not fit in 64
  // bits and must end in the same message instead of wrapping round to a valid entry. The message
  // repeats the text as typed, so the full-width nines stay full-width.
  for (const char* typed : {"4", "-3", "+0_4", "99999999999999999999", "-9223372036854775809",
                            "\xef\xbc\x99\xef\xbc\x99\xef\xbc\x99\xef\xbc\x99\xef\xbc\x99\xef\xbc\x99\xef\xbc\x99\xef\xbc\x99"
                            "\xef\xbc\x99\xef\xbc\x99\xef\xbc\x99\xef\xbc\x99\xef\xbc\x99\xef\xbc\x99\xef\xbc\x99\xef\xbc\x99"
                            "\xef\xbc\x99\xef\xbc\x99\xef\xbc\x99\xef\xbc\x99"}) {  // twenty full-width nines
    SCOPED_TRACE(typed);
    const auto result = run(std::string(typed) + "\n");
    EXPECT_THAT(result.error_output,
                HasSubstr("MenuChoiceError: no menu entry \"" + std::string(typed) + "\" (there are 3)\n"));
  }
}

TEST_F(MenuRun, FixedLinkGoesStraightToTheQuestionAndDownloads) {
  const auto result = run("1\n3\n1\ny\n\n");
  EXPECT_EQ(result.status, 0);
  // The question follows the last menu prompt at once, so a fixed link shows no version screen.
  EXPECT_THAT(result.output, HasSubstr("2,生存服务器\n你的选择：自动下载?(y/n): "));
  EXPECT_THAT(result.output, HasSubstr("下载完成\n回车退出\n"));
  // ESC c resets a terminal, which must not happen on this path. The literal is split because
  // \x1bc would take the c as one more hex digit.
  EXPECT_THAT(result.output, Not(HasSubstr("\x1b" "c")));
  EXPECT_EQ(test_support::read_file(dir / "server.jar"), "panda bytes");
}

TEST_F(MenuRun, FailedDownloadIsNotReportedAsComplete) {
  // Takes the place of the reply that the fixture's constructor set for this path.
  server.on("/panda.jar", ScriptedReply::text("gone", 404));
  const auto result = run("1\n3\n1\ny\n\n");
  // A failed download is reported, and the run then ends like a successful one, with the exit
  // prompt and status 0.
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.output, HasSubstr("(y/n): 下载错误:404 Client Error"));
  EXPECT_THAT(result.output, Not(HasSubstr("下载完成")));
  EXPECT_THAT(result.output, HasSubstr("\n回车退出\n"));
}

TEST_F(MenuRun, ACopyThatFindsTheFolderLockedDownloadsNothing) {
  // What a second copy meets while the first downloads into the same folder.
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  // A flock belongs to the open file description, so the lock held here conflicts with one the
  // tool takes through a descriptor of its own. O_CLOEXEC keeps the tool from inheriting this one.
  ASSERT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0);
  const auto result = run("1\n3\n1\ny\n\n");
  ::close(folder);
  // The crash hook asks for Enter too, and the last blank line answers it. That gives status 0,
  // whereas input that ends too early gives 1.
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.output, HasSubstr(std::string("(y/n): ") + std::string(crash_line)));
  EXPECT_THAT(result.error_output, HasSubstr("FolderBusy: another copy of the tool is downloading into this folder"));
  // No request at all shows that the lock is tried before anything is fetched.
  EXPECT_EQ(server.count("/panda.jar"), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "server.jar"));
}

TEST_F(MenuRun, AnswerOtherThanYesLooksNothingUp) {
  const auto result = run("1\n3\n1\nn\n\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.output, HasSubstr("自动下载?(y/n): 回车退出\n"));
  EXPECT_EQ(server.count("/panda.jar"), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "server.jar"));
}

TEST_F(MenuRun, InstallerNodeClearsTheScreenAndListsNothing) {
  // Input ends with the second choice, so the version prompt meets the end of input and the crash
  // line follows. The heading and the prompt stand side by side, which shows that no version was
  // listed between them.
  const auto result = run("3\n1\n");
  EXPECT_THAT(result.output,
              HasSubstr(std::string(mod_screen) + "\x1b" "c支持的版本(可能会加载一段时间）：\n你的选择：" +
                        std::string(crash_line)));
}

TEST_F(MenuRun, EmptyLinkIsReportedByTheDownloaderAndNoSuccessFollows) {
  // The third entry of the mod menu has an empty link. The question is still asked, and the
  // downloader's refusal is printed without ending in the crash hook.
  const auto result = run("3\n3\ny\n\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.output,
              HasSubstr("自动下载?(y/n): 下载错误:Invalid URL '': No scheme supplied. Perhaps you meant https://?\n回车退出\n"));
  EXPECT_THAT(result.output, Not(HasSubstr("下载完成")));
}

TEST_F(MenuRun, EndOfInputAtEachPromptEndsInTheCrashHook) {
  // The inputs stop at each prompt in turn: three menus, the download question and the exit
  // prompt. In the last case the exit prompt itself fails to read, and the crash hook then prints
  // it a second time.
  for (const char* input : {"", "1\n", "1\n3\n", "1\n3\n1\n", "1\n3\n1\nn\n"}) {
    SCOPED_TRACE(input);
    const auto result = run(input);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.output, HasSubstr(std::string(crash_line) + "回车退出\n"));
    EXPECT_THAT(result.error_output, HasSubstr("EndOfInput: EOF when reading a line"));
  }
}

TEST(MenuOnTerminal, NumbersAreGreenAndTheVersionScreenIsCleared) {
  HttpsServer server;
  server.on("/get/@:Vossel-Script", ScriptedReply::text("counted"));
  TempDir dir;
  // A pseudo-terminal stands in for the pipe, which brings out the colours and the full clearing
  // sequence that piped runs do not print.
  test_support::PtyProcess tool(test_support::harness_launch(dir, {{"usage_counter_base", server.base_url()}}));
  ASSERT_TRUE(tool.wait_for("\x1b[33m你的选择：\x1b[0m"));
  EXPECT_THAT(tool.output(), HasSubstr("\x1b[92m1\x1b[0m,插件服\x1b[0m"));
  EXPECT_THAT(tool.output(), HasSubstr("\x1b[92m3\x1b[0m,mod服\x1b[0m"));
  // Both menus end in the same prompt. Searching only past this mark keeps the first one, already
  // printed, from satisfying the second wait.
  const std::size_t mark = tool.output().size();
  // The Enter key sends a carriage return, so the answers typed here end in \r and not \n.
  tool.type("3\r");
  ASSERT_TRUE(tool.wait_for("\x1b[33m你的选择：\x1b[0m", mark + 1));
  tool.type("1\r");
  ASSERT_TRUE(tool.wait_for("\x1b" "c\x1b[3J\x1b[0m\x1b[92m支持的版本(可能会加载一段时间）：\x1b[0m", mark));
}

}  // namespace
