/*
 * Runs the GitHub client against a loopback HTTPS server with scripted replies and a fake clock,
 * so waits of a minute cost no real time. A test scripts its paths first, calls get(), then
 * compares up to three records: the requests the server saw, the sleeps in seconds and the lines
 * the client reported. Together the cases fix which replies are tried again, waited for, followed
 * or turned into an error, and of which kind. The last test stands apart and checks the real
 * clock's sleep.
 */
#include "select-server/github/client.hpp"

#include "fake_time.hpp"
#include "select-server/github/errors.hpp"
#include "select-server/json_reply.hpp"
#include "support/https_server.hpp"
#include "utils/errors.hpp"
#include "utils/interrupt.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace select_server::github;
using test_support::HttpsServer;
using test_support::ScriptedReply;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// The two bodies differ only in their message, and on a 403 that message picks the wait: the reset
// header's time for the first, a fixed minute for the second.
constexpr const char* primary_limit = R"({"message": "API rate limit exceeded for 127.0.0.1."})";
constexpr const char* secondary_limit =
    R"({"message": "You have exceeded a secondary rate limit. Please wait a few minutes before you try again."})";

// Taking and returning the reply by value lets calls sit inside a list of replies. The header is
// appended, so one of the same name would stay beside it.
ScriptedReply with_header(ScriptedReply reply, std::string name, std::string value) {
  reply.headers.emplace_back(std::move(name), std::move(value));
  return reply;
}

ScriptedReply ok(std::string body = R"({"ok": true})") { return ScriptedReply::json(std::move(body)); }

class ClientTest : public testing::Test {
 protected:
  Client make_client() {
    ClientOptions options;
    options.base_url = server.base_url();
    options.other_hosts = {"github.com", "uploads.github.com", "status.github.com"};
    options.ca_file = server.ca_file();
    options.timing = time.timing();
    // The line is copied into a string because a view need not outlive the call. The callback
    // holds the fixture's address, so a client must not outlive its test.
    options.write_line = [this](std::string_view line) { lines.emplace_back(line); };
    return Client(std::move(options));
  }

  template <class E>
  E failure_of(const std::string& path) {
    // The client is made outside the try block, so an error in building it is not mistaken for the
    // expected failure.
    Client client = make_client();
    try {
      client.get(path);
    } catch (const E& error) {
      // The handler also takes classes derived from E and returns them cut down to E, so this
      // helper cannot show that an error was of no narrower kind. Errors of unrelated types pass
      // through and fail the test.
      return error;
    }
    throw std::runtime_error("expected a failure of " + path);
  }

  HttpsServer server;
  github_test::FakeTime time;
  std::vector<std::string> lines;
};

TEST_F(ClientTest, SendsItsOwnUserAgentAndNoCredentials) {
  server.on("/repos/a/b", ok());
  EXPECT_EQ(make_client().get("/repos/a/b"), nlohmann::json::parse(R"({"ok": true})"));
  const auto requests = server.requests();
  // A wrong count must stop the test here, since the next lines index the list.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/repos/a/b");
  EXPECT_EQ(requests[0].header("User-Agent"), "select-server-github-client/1.0");
  EXPECT_EQ(requests[0].header("Authorization"), "");
  EXPECT_EQ(requests[0].header("Accept"), "*/*");
}

TEST_F(ClientTest, AbsoluteUrlsGoOnlyToGithubsHosts) {
  server.on("/repositories/7", ok());
  Client client = make_client();
  EXPECT_NO_THROW(client.get(server.base_url() + "/repositories/7"));
  EXPECT_THROW(client.get("https://example.com/repositories/7"), DisallowedUrl);
  // The port is the server's own and only the address differs, so it is the host that gets the URL
  // refused.
  EXPECT_THROW(client.get("https://127.0.0.2:" + std::to_string(server.port()) + "/repositories/7"), DisallowedUrl);
  // Just the first URL led to a request; the refused ones were turned down before anything was
  // sent to this server.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ClientTest, ServerErrorsAreTriedAgainWithoutAWait) {
  // Five failures and then a success make six requests, well within the bound of eleven tries.
  std::vector<ScriptedReply> replies(5, ScriptedReply::text("bad gateway", 502));
  replies.push_back(ok());
  server.on_sequence("/x", replies);
  EXPECT_EQ(make_client().get("/x"), nlohmann::json::parse(R"({"ok": true})"));
  EXPECT_EQ(server.count("/x"), 6u);
  EXPECT_THAT(time.sleeps, IsEmpty());
  EXPECT_THAT(lines, IsEmpty());
}

// The status alone decides these tries, so a body that breaks off changes nothing; only
// a reply kept for its body fails on it.
TEST_F(ClientTest, ServerErrorsWhoseBodyBreaksOffAreTriedAgain) {
  ScriptedReply broken = ScriptedReply::text("bad gateway, and more to come", 502);
  broken.break_after = 3;
  // Two replies cut off after three bytes and one good one make three requests: the 502 is enough
  // to decide on another try.
  server.on_sequence("/x", {broken, broken, ok()});
  EXPECT_EQ(make_client().get("/x"), nlohmann::json::parse(R"({"ok": true})"));
  EXPECT_EQ(server.count("/x"), 3u);

  ScriptedReply broken_page = ok(R"([1, 2, 3])");
  broken_page.break_after = 3;
  server.on("/y", broken_page);
  EXPECT_THROW(make_client().get("/y"), BadReply);
  // The status here is 200, so the body matters, and its loss is final: one request and no second
  // try.
  EXPECT_EQ(server.count("/y"), 1u);
}

TEST_F(ClientTest, ElevenServerErrorsFailTheRequest) {
  server.on("/x", ScriptedReply::json(R"({"message": "boom"})", 500));
  const auto error = failure_of<utils::http::HttpError>("/x");
  EXPECT_THAT(error.what(), HasSubstr("failed after 11 tries"));
  EXPECT_THAT(error.what(), HasSubstr("500 Internal Server Error"));
  EXPECT_THAT(error.what(), HasSubstr("boom"));
  // The first try and ten repeats. The error text above carries the status and message of a reply,
  // so the cause is not lost behind the number of tries.
  EXPECT_EQ(server.count("/x"), 11u);
  EXPECT_THAT(time.sleeps, IsEmpty());
}

TEST_F(ClientTest, ConnectionFailuresAreTriedAgain) {
  ClientOptions options;
  // No certificate file is given because the connection fails before any TLS exchange.
  options.base_url = "https://127.0.0.1:" + std::to_string(test_support::closed_port());
  options.timing = time.timing();
  Client client(std::move(options));
  try {
    client.get("/x");
    FAIL() << "expected the request to fail";
  } catch (const utils::http::HttpError& error) {
    EXPECT_THAT(error.what(), HasSubstr("failed after 11 tries"));
  }
  EXPECT_THAT(time.sleeps, IsEmpty());
}

// The cause that an error was raised from, or "" when there is none.
std::string cause_of(const std::exception& error) {
  try {
    // This call does nothing when the error carries no nested one, and control then falls through
    // to the empty string.
    std::rethrow_if_nested(error);
  } catch (const std::exception& cause) {
    return cause.what();
  }
  return "";
}

// The shipped time-out, shortened: each wait for reply data is bounded, not the average
// speed, so a reply that trickles in slowly but steadily arrives.
TEST_F(ClientTest, TheTimeOutBoundsEachWaitForReplyData) {
  ScriptedReply trickle = ok(R"({"a": 1})");
  // The body has eight bytes, so at 300 ms a piece it takes over two seconds, more than the whole
  // time-out of one second, while each single gap stays well below it.
  trickle.piece_size = 1;
  trickle.piece_delay = std::chrono::milliseconds(300);
  server.on("/trickle", trickle);
  ScriptedReply silent = ok();
  silent.piece_delay = std::chrono::seconds(10);
  server.on("/silent", silent);
  ClientOptions options;
  options.base_url = server.base_url();
  options.ca_file = server.ca_file();
  options.timing = time.timing();
  // The fake clock governs only the client's own sleeps. Waiting for reply data runs in real time,
  // which is why the limit is shortened here.
  options.timeout = std::chrono::seconds(1);
  Client client(std::move(options));

  EXPECT_EQ(client.get("/trickle"), nlohmann::json::parse(R"({"a": 1})"));
  try {
    client.get("/silent");
    FAIL() << "a silent wait beyond the time-out went on";
  } catch (const BadReply& error) {
    EXPECT_THAT(error.what(), HasSubstr("/silent: the reply could not be read: no reply data came for 1 s"));
    // The low-level reason must also stay reachable as the nested cause, not just as part of the
    // longer text.
    EXPECT_EQ(cause_of(error), "no reply data came for 1 s");
  }
  // Silence after the reply has begun is not a connection failure, so it is not tried again.
  EXPECT_EQ(server.count("/silent"), 1u);
}

TEST_F(ClientTest, AnotherForbiddenFailsAtOnce) {
  server.on("/x", ScriptedReply::json(R"({"message": "Must have admin rights to Repository."})", 403));
  const auto error = failure_of<GithubError>("/x");
  EXPECT_EQ(error.status(), 403);
  EXPECT_EQ(error.body().at("message"), "Must have admin rights to Repository.");
  EXPECT_EQ(error.headers().find("Content-Type"), "application/json");
  EXPECT_THAT(error.what(), HasSubstr("403 Forbidden"));
  EXPECT_THAT(error.what(), HasSubstr("Must have admin rights"));
  EXPECT_EQ(server.count("/x"), 1u);
  EXPECT_THAT(time.sleeps, IsEmpty());
  // A 403 is reported through write_line even when it fails the request at once; the retried
  // server errors above report nothing.
  EXPECT_THAT(lines, ElementsAre("GET /x: 403 Forbidden"));
}

TEST_F(ClientTest, AForbiddenThatIsNoJsonFailsAtOnce) {
  server.on("/x", ScriptedReply::text("API rate limit exceeded", 403));
  const auto error = failure_of<GithubError>("/x");
  // The wording is that of a rate limit, but the body is not JSON, so it is kept under "data" and
  // does not start a wait.
  EXPECT_EQ(error.body(), (nlohmann::json{{"data", "API rate limit exceeded"}}));
  EXPECT_EQ(server.count("/x"), 1u);
}

TEST_F(ClientTest, ThePrimaryLimitWaitsUntilTheResetPlusOneSecond) {
  // The reset is put 100 s after the fake wall clock. With the extra second the expected sleep is
  // 101, which avoids asking in the very second of the reset.
  const auto reset = std::chrono::duration_cast<std::chrono::seconds>(time.wall.time_since_epoch()).count() + 100;
  server.on_sequence("/x", {with_header(ScriptedReply::json(primary_limit, 403), "X-RateLimit-Reset",
                                        std::to_string(reset)),
                            ok()});
  make_client().get("/x");
  EXPECT_THAT(time.sleeps, ElementsAre(101.0));
  EXPECT_THAT(lines, ElementsAre("GET /x: 403 Forbidden", "Rate limit reached, waiting 101 s before the next try"));
}

TEST_F(ClientTest, ThePrimaryLimitWithoutAResetIsTriedAgainAtOnce) {
  // An unreadable reset and an absent one are treated alike: both 403 replies lead to another try
  // without a sleep, and the third request succeeds.
  server.on_sequence("/x", {with_header(ScriptedReply::json(primary_limit, 403), "X-RateLimit-Reset", "soon"),
                            ScriptedReply::json(primary_limit, 403), ok()});
  make_client().get("/x");
  EXPECT_EQ(server.count("/x"), 3u);
  EXPECT_THAT(time.sleeps, IsEmpty());
  EXPECT_THAT(lines, ElementsAre("GET /x: 403 Forbidden", "GET /x: 403 Forbidden"));
}

TEST_F(ClientTest, TheSecondaryLimitWaitsAMinute) {
  server.on_sequence("/x", {ScriptedReply::json(secondary_limit, 403), ok()});
  make_client().get("/x");
  EXPECT_THAT(time.sleeps, ElementsAre(60.0));
  EXPECT_THAT(lines, ElementsAre("GET /x: 403 Forbidden", "Rate limit reached, waiting 60 s before the next try"));
}

TEST_F(ClientTest, RetryAfterGivesTheWait) {
  // The body alone, without a reset header, would be tried again at once, so the sleep of 5 s can
  // only come from Retry-After.
  server.on_sequence("/x", {with_header(ScriptedReply::json(primary_limit, 403), "Retry-After", "5"), ok()});
  make_client().get("/x");
  EXPECT_THAT(time.sleeps, ElementsAre(5.0));
  EXPECT_THAT(lines, ElementsAre("GET /x: 403 Forbidden", "Retry-After: 5, waiting before the next try"));
}

TEST_F(ClientTest, RetryAfterAsADate) {
  server.on_sequence("/x", {with_header(ScriptedReply::text("slow down", 429), "Retry-After",
                                        "Tue, 14 Nov 2023 22:13:50 GMT"),  // 30 s after the fake now
                            ok()});
  make_client().get("/x");
  EXPECT_THAT(time.sleeps, ElementsAre(30.0));
  // The 429 is waited out silently, whereas a 403 with the same header writes two lines.
  EXPECT_THAT(lines, IsEmpty());
}

TEST_F(ClientTest, AnUnreadableRetryAfterFailsTheRequest) {
  server.on("/x", with_header(ScriptedReply::json(primary_limit, 403), "Retry-After", "in a while"));
  const auto error = failure_of<BadReply>("/x");
  EXPECT_THAT(error.what(), HasSubstr("in a while"));
  // An unreadable Retry-After is not skipped in favour of the message's own rule, although the
  // body names the primary limit; the request ends after one try.
  EXPECT_EQ(server.count("/x"), 1u);
}

TEST_F(ClientTest, TooManyRequestsWithoutRetryAfterFails) {
  // The body is the one that earns a 403 another try. With a 429 it has no effect, and without
  // Retry-After the reply is an error.
  server.on("/x", ScriptedReply::json(primary_limit, 429));
  EXPECT_EQ(failure_of<GithubError>("/x").status(), 429);
  EXPECT_EQ(server.count("/x"), 1u);
}

TEST_F(ClientTest, ErrorRepliesHaveTheirKind) {
  server.on("/missing", ScriptedReply::json(R"({"message": "Not Found", "documentation_url": "x"})", 404));
  server.on("/plain", ScriptedReply::text("not found", 404));
  server.on("/limited", ScriptedReply::json(R"({"message": "nope"})", 422));
  const auto missing = failure_of<NotFound>("/missing");
  EXPECT_THAT(missing.what(), HasSubstr("404 Not Found"));
  EXPECT_THAT(missing.what(), HasSubstr(R"("message":"Not Found")"));
  // A plain-text body has no message, so it is an error of no particular kind.
  Client client = make_client();
  // Handlers are tried in order, so the narrower kind stands first; the other way round, a
  // not-found error could be taken by the general handler.
  try {
    client.get("/plain");
    FAIL() << "expected an error";
  } catch (const NotFound&) {
    FAIL() << "a body without a message is not the not-found kind";
  } catch (const GithubError& error) {
    EXPECT_EQ(error.body(), (nlohmann::json{{"data", "not found"}}));
  }
  EXPECT_EQ(failure_of<GithubError>("/limited").status(), 422);
}

TEST_F(ClientTest, BrokenJsonFailsTheRequest) {
  server.on("/x", ScriptedReply::json(R"({"name": )"));
  // A success status does not save a body that cannot be parsed. The status is quoted so that the
  // error is not taken for a failed request.
  EXPECT_THAT(failure_of<BadReply>("/x").what(), HasSubstr("200 OK"));
}

TEST_F(ClientTest, RequestsAreSpacedAQuarterSecondApart) {
  server.on("/a", ok());
  server.on("/missing", ScriptedReply::json(R"({"message": "Not Found"})", 404));
  // One client makes all the calls, because the gap is measured from the end of its previous
  // request.
  Client client = make_client();
  client.get("/a");
  client.get("/a");
  time.advance(std::chrono::milliseconds(100));
  client.get("/a");
  time.advance(std::chrono::seconds(1));
  client.get("/a");
  // A failed request counts as ended too.
  EXPECT_THROW(client.get("/missing"), NotFound);
  client.get("/a");
  // Six calls give four sleeps. The first has nothing before it, and the one after a full second
  // is late enough already.
  ASSERT_EQ(time.sleeps.size(), 4u);
  EXPECT_DOUBLE_EQ(time.sleeps[0], 0.25);
  // 100 ms of the quarter second had passed, which leaves 0.15 s to wait.
  EXPECT_DOUBLE_EQ(time.sleeps[1], 0.15);
  EXPECT_DOUBLE_EQ(time.sleeps[2], 0.25);
  EXPECT_DOUBLE_EQ(time.sleeps[3], 0.25);
  EXPECT_EQ(server.count("/a"), 5u);
}

TEST_F(ClientTest, AcceptedIsRepeatedAfterTwoSeconds) {
  server.on_sequence("/stats", {ScriptedReply::json("{}", 202), ScriptedReply::json("{}", 202), ok()});
  Client client = make_client();
  client.get("/stats");
  // The sleeps are exactly two seconds each, so the quarter-second spacing is not added on top.
  EXPECT_THAT(time.sleeps, ElementsAre(2.0, 2.0));
  EXPECT_EQ(server.count("/stats"), 3u);
}

TEST_F(ClientTest, AcceptedRepeatsAreBounded) {
  server.on("/stats", ScriptedReply::json("{}", 202));
  const auto error = failure_of<BadReply>("/stats");
  EXPECT_THAT(error.what(), HasSubstr("202 Accepted after 10 repeats"));
  EXPECT_EQ(server.count("/stats"), 1u + max_accepted_repeats);
  // Ten repeats mean eleven requests but ten sleeps: after the last 202 the client fails without
  // waiting once more. The parentheses matter, as braces would make a list of two numbers.
  EXPECT_EQ(time.sleeps, std::vector<double>(max_accepted_repeats, 2.0));
}

TEST_F(ClientTest, AMoveOnTheSameHostIsFollowedWithoutItsQuery) {
  server.on("/repos/old/name", ScriptedReply::redirect(server.base_url() + "/repositories/42?from=old", 301));
  server.on("/repositories/42", ok(R"({"moved": true})"));
  EXPECT_EQ(make_client().get("/repos/old/name").at("moved"), true);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/repositories/42");
  EXPECT_THAT(lines, ElementsAre("Following GitHub's redirect from /repos/old/name to /repositories/42"));
  // Following a move counts as part of the same request, so no spacing sleep comes between the
  // two.
  EXPECT_THAT(time.sleeps, IsEmpty());
}

TEST_F(ClientTest, OtherMovesFail) {
  // The port is the same and only the host name differs, which is enough to count as a move
  // elsewhere.
  const std::string elsewhere = "https://localhost:" + std::to_string(server.port()) + "/y";
  server.on("/elsewhere", ScriptedReply::redirect(elsewhere, 301));
  // Once the query is dropped this leads back to the path just asked for, so following it would go
  // round in a circle.
  server.on("/same", ScriptedReply::redirect(server.base_url() + "/same?again=1", 301));
  server.on("/found", ScriptedReply::redirect(server.base_url() + "/y", 302));
  EXPECT_THAT(failure_of<BadReply>("/elsewhere").what(), HasSubstr(elsewhere));
  EXPECT_THAT(failure_of<BadReply>("/same").what(), HasSubstr("301"));
  // A 302 is no error status and is not followed: its body is the reply.
  EXPECT_EQ(make_client().get("/found"), nullptr);
  // Neither the move to another host nor the 302 may have led to a request for the target.
  EXPECT_EQ(server.count("/y"), 0u);
}

// A relative "Location" names a place on the host that was asked.
TEST_F(ClientTest, ARelativeMoveIsResolvedAgainstTheRequestedUrl) {
  // Base path is /repos/old/name. "name2" replaces the last segment, and "../new/name" also drops
  // "old". In the last case the first ".." cancels x, the next two remove "old" and "repos", and
  // the fourth, already at the root, has no effect.
  const struct {
    const char* location;
    const char* followed;
  } cases[] = {
      {"/repositories/42?from=old", "/repositories/42"},
      {"name2", "/repos/old/name2"},
      {"../new/name", "/repos/new/name"},
      {"./x/../../../../repositories/7", "/repositories/7"},
  };
  for (const auto& c : cases) {
    // The record is shared by all rounds, so it has to be emptied for the exact comparison below.
    lines.clear();
    server.on("/repos/old/name", ScriptedReply::redirect(c.location, 301));
    server.on(c.followed, ok(R"({"moved": true})"));
    EXPECT_EQ(make_client().get("/repos/old/name").at("moved"), true) << c.location;
    EXPECT_EQ(server.requests().back().target, c.followed) << c.location;
    EXPECT_THAT(lines, ElementsAre(std::string("Following GitHub's redirect from /repos/old/name to ") + c.followed));
  }
  // The same-host rule still holds once the reference is resolved.
  server.on("/elsewhere", ScriptedReply::redirect("//localhost:" + std::to_string(server.port()) + "/y", 301));
  // A reference that is only a query keeps the current path. Without the query it is /self again,
  // so it is refused, and the error quotes the header as it was sent.
  server.on("/self", ScriptedReply::redirect("?page=2", 301));
  EXPECT_THAT(failure_of<BadReply>("/elsewhere").what(), HasSubstr("//localhost:"));
  EXPECT_THAT(failure_of<BadReply>("/self").what(), HasSubstr("\"?page=2\", which is not followed"));
  EXPECT_EQ(server.count("/y"), 0u);
}

// Copying, comparing and printing a deep body would exhaust the stack; a byte-order
// mark before it changes nothing.
TEST_F(ClientTest, DeepBodiesAreUnreadable) {
  // The brackets are balanced and the text is valid JSON, so it is the depth of 65000 that gets it
  // refused.
  const std::string deep = "\xEF\xBB\xBF" + std::string(65000, '[') + std::string(65000, ']');
  server.on("/ok", ScriptedReply::json(deep));
  server.on("/missing", ScriptedReply::json(deep, 404));
  EXPECT_THAT(failure_of<BadReply>("/ok").what(), HasSubstr("200 OK with a body that cannot be read"));
  // The limit comes before the choice of error kind: a 404 with such a body is a bad reply and not
  // a NotFound.
  EXPECT_THAT(failure_of<BadReply>("/missing").what(), HasSubstr("404 Not Found with a body that cannot be read"));
}

TEST_F(ClientTest, BodiesOfTooManyValuesAreUnreadable) {
  std::string many = "[";
  // The loop writes as many zeros as the limit allows and the line after it adds one more, so the
  // elements alone exceed the limit by one.
  for (std::size_t i = 0; i < select_server::most_json_values; ++i) many += "0,";
  many += "0]";
  server.on("/ok", ScriptedReply::json(many));
  server.on("/missing", ScriptedReply::json(many, 404));
  EXPECT_THAT(failure_of<BadReply>("/ok").what(), HasSubstr("200 OK with a body that cannot be read"));
  EXPECT_THAT(failure_of<BadReply>("/missing").what(), HasSubstr("404 Not Found with a body that cannot be read"));
}

TEST_F(ClientTest, ErrorTextsQuoteWholeNumbersByTheirDigits) {
  // Thirty digits do not fit into 64 bits. Read as a floating-point number, the value would be
  // printed rounded and with an exponent, and the digits would be lost.
  server.on("/x", ScriptedReply::json(R"({"id": 123456789012345678901234567890, "message": "gone"})", 410));
  EXPECT_THAT(failure_of<GithubError>("/x").what(),
              HasSubstr(R"({"id":123456789012345678901234567890,"message":"gone"})"));
}

TEST(ClientTiming, CtrlCEndsTheRealWaits) {
  // The interrupt is already pending when the sleep begins, so the sleep must notice it by itself;
  // otherwise the test would take a full minute and then fail.
  utils::interrupt::simulate();
  EXPECT_THROW(Timing::real().sleep(std::chrono::seconds(60)), utils::KeyboardInterrupt);
}

}  // namespace
