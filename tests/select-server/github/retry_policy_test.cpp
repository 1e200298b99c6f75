/*
 * Checks decide_retry, which turns a reply's status, headers and parsed body into a decision:
 * whether to try again, how long to wait and why. The decide helper builds the reply and passes a
 * fixed current time, so that waits computed from X-RateLimit-Reset come out the same on each run.
 * The cases also fix the precedence: Retry-After goes before the primary rate limit message, and a
 * secondary limit ignores the reset time.
 */
#include "select-server/github/retry_policy.hpp"

#include "select-server/github/errors.hpp"

#include <gtest/gtest.h>

namespace {

using namespace select_server::github;
using namespace std::chrono;
using Reason = RetryDecision::Reason;

const auto now = system_clock::time_point(seconds(1'700'000'000));

RetryDecision decide(long status, std::vector<std::pair<std::string, std::string>> headers, const char* body) {
  utils::http::ReplyHead head;
  head.status = status;
  for (auto& [name, value] : headers) head.headers.add(name, value);
  std::optional<nlohmann::json> parsed;
  // A null body leaves `parsed` empty, which stands for a reply whose body is no JSON.
  if (body != nullptr) parsed = nlohmann::json::parse(body);
  return decide_retry(head, parsed, now);
}

constexpr const char* primary = R"({"message": "API rate limit exceeded for 127.0.0.1."})";
constexpr const char* secondary = R"({"message": "You have exceeded a secondary rate limit."})";
constexpr const char* other = R"({"message": "Must have admin rights to Repository."})";

// The rate limit messages matter for 403, whereas 429 and 400 with the primary text are not tried
// again. 413 and 429 depend on a Retry-After that is not empty.
TEST(RetryPolicy, WhichRepliesAreTriedAgain) {
  const struct {
    long status;
    std::vector<std::pair<std::string, std::string>> headers;
    const char* body;
    bool retry;
  } cases[] = {
      {500, {}, nullptr, true},
      {502, {}, R"({"message": "Bad gateway"})", true},
      {599, {}, nullptr, true},
      {600, {}, nullptr, false},
      {403, {}, primary, true},
      {403, {}, secondary, true},
      {403, {{"Retry-After", "5"}}, other, true},
      {403, {}, other, false},
      {403, {}, nullptr, false},  // a body that is no JSON
      {413, {{"Retry-After", "5"}}, nullptr, true},
      {429, {{"Retry-After", "5"}}, nullptr, true},
      {429, {{"Retry-After", ""}}, nullptr, false},
      {429, {}, primary, false},
      {404, {{"Retry-After", "5"}}, nullptr, false},
      {400, {}, primary, false},
      {200, {}, nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide(c.status, c.headers, c.body).retry, c.retry) << c.status << " " << (c.body ? c.body : "-");
  }
}

TEST(RetryPolicy, WaitsAsTheReplyAsks) {
  const auto retry_after = decide(403, {{"Retry-After", "5"}}, primary);
  EXPECT_EQ(retry_after.wait, duration<double>(5));
  EXPECT_EQ(retry_after.reason, Reason::retry_after);
  EXPECT_EQ(retry_after.retry_after, "5");

  const auto reset = decide(403, {{"X-RateLimit-Reset", "1700000100"}}, primary);
  // The reset lies 100 seconds after `now` and one second is added: 1700000100 - 1700000000 + 1 =
  // 101.
  EXPECT_EQ(reset.wait, duration<double>(101));
  EXPECT_EQ(reset.reason, Reason::rate_limit);

  // A reset time that is no number is no error, unlike such a Retry-After: the wait is 0 and the
  // reason is none.
  const auto no_reset = decide(403, {{"X-RateLimit-Reset", "soon"}}, primary);
  EXPECT_EQ(no_reset.wait, duration<double>(0));
  EXPECT_EQ(no_reset.reason, Reason::none);

  EXPECT_EQ(decide(403, {{"X-RateLimit-Reset", "1700000100"}}, secondary).wait, duration<double>(60));
  EXPECT_EQ(decide(503, {}, nullptr).wait, duration<double>(0));
  EXPECT_EQ(decide(503, {{"Retry-After", "7"}}, nullptr).wait, duration<double>(7));
}

TEST(RetryPolicy, AnUnreadableRetryAfterFailsTheRequest) {
  EXPECT_THROW(decide(403, {{"Retry-After", "later"}}, other), BadReply);
  // A fraction is refused as well, not rounded.
  EXPECT_THROW(decide(503, {{"Retry-After", "1.5"}}, nullptr), BadReply);
  // Not tried again, so the header is never read.
  EXPECT_FALSE(decide(404, {{"Retry-After", "later"}}, nullptr).retry);
}

}  // namespace
