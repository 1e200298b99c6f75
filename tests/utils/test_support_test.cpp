// The test support itself: the loopback HTTPS server seen through the tool's own
// client, and the runners seen through a shell.

#include "support/harness.hpp"
#include "support/https_server.hpp"
#include "support/loopback_request.hpp"
#include "support/process_runner.hpp"

#include "utils/http.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using test_support::HttpsServer;
using test_support::LaunchOptions;
using test_support::ScriptedReply;

using test_support::request_to;

// The whole script is one argument after -c, so the shell does all the splitting and quoting.
// Tests that need an environment or a closed standard input set those members on the returned
// value.
LaunchOptions shell(const std::string& script) { return LaunchOptions{{"/bin/sh", "-c", script}, {}, {}}; }

TEST(HttpsServer, AnswersAScriptedPathAndRecordsTheRequest) {
  HttpsServer server;
  // The two characters take three bytes each in UTF-8, which gives the Content-Length of 6
  // expected below.
  server.on("/hello", ScriptedReply::text("你好"));
  const utils::http::Reply reply = utils::http::get(request_to(server, "/hello"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "你好");
  // Sent as is: the client asks for compressed bodies, and a scripted one must not be.
  EXPECT_EQ(reply.headers.find("Content-Length"), "6");
  EXPECT_EQ(reply.headers.find("Content-Encoding"), std::nullopt);
  // An assertion that stops the test, since the next lines index the first element.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_NE(server.requests()[0].header("user-agent"), "");
}

TEST(HttpsServer, AnswersUnscriptedPathsWithNotFound) {
  HttpsServer server;
  const utils::http::Reply reply = utils::http::get(request_to(server, "/nothing"));
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body, "not found");
}

TEST(HttpsServer, KeepsTheRawTarget) {
  HttpsServer server;
  server.on("/a%20b", ScriptedReply::text("raw"));
  // The script is found by the path before the "?", and nothing is percent-decoded on the way:
  // "%41" must not arrive as "A", nor "%20" as a space.
  EXPECT_EQ(utils::http::get(request_to(server, "/a%20b?q=%41")).body, "raw");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/a%20b?q=%41");
  EXPECT_EQ(server.requests()[0].path, "/a%20b");
  EXPECT_EQ(server.count("/a%20b"), 1u);
  EXPECT_EQ(server.count("/a b"), 0u);
}

TEST(HttpsServer, BreaksOffABodyWithTheFullLengthPromised) {
  HttpsServer server;
  ScriptedReply reply = ScriptedReply::text(std::string(10000, 'x'));
  // The body stops after 100 bytes while the header still promises 10000; that difference is what
  // lets the client notice, and its message names both numbers.
  reply.break_after = 100;
  server.on("/broken", reply);
  try {
    utils::http::get(request_to(server, "/broken"));
    FAIL() << "the broken-off body was taken as whole";
  } catch (const utils::http::HttpError& error) {
    EXPECT_NE(std::string(error.what()).find("the body broke off after 100 of 10000 bytes"), std::string::npos) << error.what();
  }
}

TEST(HttpsServer, SendsChunkedAndSlowBodiesWhole) {
  HttpsServer server;
  ScriptedReply chunked = ScriptedReply::json(R"({"versions":["1.20.4"]})");
  chunked.chunked = true;
  // The 23-byte body leaves in pieces of at most 5 bytes, four full ones and a last one of 3, with
  // a pause of 2 ms to keep them apart.
  chunked.piece_size = 5;
  chunked.piece_delay = std::chrono::milliseconds(2);
  server.on("/chunked", chunked);
  const utils::http::Reply reply = utils::http::get(request_to(server, "/chunked"));
  EXPECT_EQ(reply.body, R"({"versions":["1.20.4"]})");
  EXPECT_EQ(reply.headers.find("Content-Length"), std::nullopt);
  EXPECT_EQ(reply.headers.find("Transfer-Encoding"), "chunked");
  EXPECT_EQ(reply.headers.find("Content-Type"), "application/json");
}

TEST(HttpsServer, PromisesTheScriptedContentLength) {
  HttpsServer server;
  ScriptedReply reply = ScriptedReply::text("short");
  // A scripted header takes the place of the computed length: the client is promised 50 bytes,
  // gets 5, and must throw instead of returning the short body.
  reply.headers.emplace_back("Content-Length", "50");
  server.on("/short", reply);
  EXPECT_THROW(utils::http::get(request_to(server, "/short")), utils::http::HttpError);
}

TEST(HttpsServer, FollowsRedirectChainsAndSequences) {
  HttpsServer server;
  server.on("/one", ScriptedReply::redirect("/two"));
  server.on("/two", ScriptedReply::redirect(server.base_url() + "/three", 301));
  // A sequence moves on by one reply per request and then stays on its last one, so the third
  // request still gets "then". The request that arrives through the redirects counts as the first.
  server.on_sequence("/three", {ScriptedReply::text("first", 500), ScriptedReply::text("then")});
  const utils::http::Reply first = utils::http::get(request_to(server, "/one"));
  // An error status comes back as a reply and is not thrown, and its url is the one reached after
  // both redirects.
  EXPECT_EQ(first.status, 500);
  EXPECT_EQ(first.body, "first");
  EXPECT_EQ(first.url, server.base_url() + "/three");
  EXPECT_EQ(utils::http::get(request_to(server, "/three")).body, "then");
  EXPECT_EQ(utils::http::get(request_to(server, "/three")).body, "then");
  EXPECT_EQ(server.count("/three"), 3u);
}

TEST(HttpsServer, HandlersSeeTheRequest) {
  HttpsServer server;
  server.on("/echo", HttpsServer::Handler([](const test_support::RecordedRequest& request) {
              return ScriptedReply::text(request.target);
            }));
  EXPECT_EQ(utils::http::get(request_to(server, "/echo?x=1")).body, "/echo?x=1");
}

TEST(HttpsServer, NothingListensOnAClosedPort) {
  utils::http::Request request;
  // With no server there is no status to return, so a refused connection is an exception, unlike
  // the 404 and 500 replies above.
  request.url = "https://127.0.0.1:" + std::to_string(test_support::closed_port()) + "/";
  EXPECT_THROW(utils::http::get(request), utils::http::HttpError);
}

TEST(PtyProcess, ShowsExactlyWhatTheProgramWritesAndTakesTypedLines) {
  // "tty" is printed only if both standard input and standard output are terminals. The read then
  // keeps the shell alive until a line is typed.
  test_support::PtyProcess process(shell(R"(test -t 0 && test -t 1 && printf 'tty\n'; read x; printf '<%s>\n' "$x")"));
  ASSERT_TRUE(process.wait_for("tty\n"));
  process.type("typed\r");
  EXPECT_EQ(process.wait_exit(), 0);
  // The exact match also shows that the terminal neither echoes the typed line nor turns "\n" into
  // "\r\n"; either would add bytes here.
  EXPECT_EQ(process.output(), "tty\n<typed>\n");
}

TEST(PtyProcess, CtrlCInterruptsTheProgram) {
  // The exec puts sleep in the shell's own process, so the process that is waited for is the one
  // the signal ends.
  test_support::PtyProcess process(shell("echo ready; exec sleep 30"));
  ASSERT_TRUE(process.wait_for("ready"));
  process.type("\x03");
  // No shell is left to form this status, so wait_exit itself reports death by a signal as 128
  // plus its number, 130 for SIGINT.
  EXPECT_EQ(process.wait_exit(), 128 + SIGINT);
}

TEST(PtyProcess, CanKeepStandardErrorApart) {
  test_support::PtyProcess process(shell("echo out; echo err >&2"), test_support::ErrorStream::pipe);
  EXPECT_EQ(process.wait_exit(), 0);
  EXPECT_EQ(process.output(), "out\n");
  EXPECT_EQ(process.error_output(), "err\n");
}

TEST(PtyProcess, WaitForGivesUpWhenTheProgramEnds) {
  test_support::PtyProcess process(shell("echo done"));
  // The text never comes, so the wait has to end with false once the program is gone.
  EXPECT_FALSE(process.wait_for("never"));
}

TEST(PipedProcess, RunsToTheEndWithInputOnAPipe) {
  // cat returns only at end of input, so the runner must close the pipe after writing "abc", or
  // this would hang.
  const auto completed = test_support::run_piped(shell("cat; echo e >&2; exit 4"), "abc");
  EXPECT_EQ(completed.status, 4);
  EXPECT_EQ(completed.output, "abc");
  EXPECT_EQ(completed.error_output, "e\n");
}

TEST(PipedProcess, InterruptSendsSigint) {
  test_support::PipedProcess process(shell("echo ready; exec sleep 30"));
  ASSERT_TRUE(process.wait_for_output("ready"));
  // A pipe has no terminal that turns a typed "\x03" into a signal, so the signal is sent
  // directly.
  process.interrupt();
  EXPECT_EQ(process.wait_exit(), 128 + SIGINT);
}

TEST(PipedProcess, CanStartWithStandardInputClosed) {
  LaunchOptions options = shell("if [ -e /proc/self/fd/0 ]; then echo open; else echo closed; fi");
  options.close_standard_input = true;
  EXPECT_EQ(test_support::run_piped(options, "").output, "closed\n");
}

TEST(LaunchOptions, DropProxiesAndApplyTheEnvironment) {
  ::setenv("https_proxy", "http://127.0.0.1:1", 1);
  ::setenv("SUPPORT_TEST_REMOVED", "still here", 1);
  // "${name-word}" gives the word only for an unset variable, so "none" and "gone" prove removal;
  // a variable merely emptied would print nothing.
  LaunchOptions options = shell(R"(printf '%s|%s|%s|%s|%s' "${https_proxy-none}" "$NO_PROXY" "$no_proxy" "$ADDED" "${SUPPORT_TEST_REMOVED-gone}")");
  // A value sets the variable for the child, and nullopt removes one it would otherwise inherit.
  options.environment = {{"ADDED", "yes"}, {"SUPPORT_TEST_REMOVED", std::nullopt}};
  const auto completed = test_support::run_piped(options, "");
  ::unsetenv("https_proxy");
  ::unsetenv("SUPPORT_TEST_REMOVED");
  EXPECT_EQ(completed.output, "none|127.0.0.1,localhost|127.0.0.1,localhost|yes|gone");
}

TEST(HarnessLaunch, WritesTheSettingsWithTheTestCa) {
  // Declared before the options because their working directory is this one, which has to exist
  // while they are in use.
  const test_support::TempDir dir;
  const LaunchOptions options = test_support::harness_launch(dir, {{"usage_counter_base", "https://127.0.0.1:1"}});
  ASSERT_EQ(options.argv.size(), 2u);
  EXPECT_EQ(options.argv[0], test_support::harness_path());
  EXPECT_EQ(options.working_directory, dir.path());
  const auto settings = nlohmann::json::parse(test_support::read_file(options.argv[1]));
  // The caller passed only usage_counter_base; harness_launch adds the CA file by itself.
  EXPECT_EQ(settings.at("ca_file").get<std::string>(), test_support::TestCertificates::shared().ca_file());
  EXPECT_EQ(settings.at("usage_counter_base").get<std::string>(), "https://127.0.0.1:1");
}

}  // namespace
