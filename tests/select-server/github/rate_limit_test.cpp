#include "select-server/github/rate_limit.hpp"

#include "select-server/github/http_date.hpp"

#include <gtest/gtest.h>

namespace {

using namespace select_server::github;
using namespace std::chrono;

// Sun, 06 Nov 1994 08:49:37 GMT
const system_clock::time_point example_date = sys_days(year(1994) / November / 6) + hours(8) + minutes(49) + seconds(37);

TEST(RateLimit, ReadsTheMessage) {
  const struct {
    const char* body;
    RateLimit limit;
  } cases[] = {
      {R"({"message": "API rate limit exceeded for 1.2.3.4."})", RateLimit::primary},
      {R"({"message": "api RATE limit exceeded"})", RateLimit::primary},
      {R"({"message": "You have exceeded a secondary rate limit and have been temporarily blocked."})",
       RateLimit::secondary},
      {R"({"message": "Something odd. Please retry your request again later."})", RateLimit::secondary},
      {R"({"message": "Slow down. PLEASE WAIT A FEW MINUTES BEFORE YOU TRY AGAIN."})", RateLimit::secondary},
      {R"({"message": "Please wait a few minutes before you try again"})", RateLimit::none},
      {R"({"message": "Resource not accessible by integration"})", RateLimit::none},
      {R"({"message": " API rate limit exceeded"})", RateLimit::none},
      {R"({"message": 5})", RateLimit::none},
      {R"({"data": "API rate limit exceeded"})", RateLimit::none},
      {R"(["API rate limit exceeded"])", RateLimit::none},
      {"null", RateLimit::none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rate_limit_of(nlohmann::json::parse(c.body)), c.limit) << c.body;
  }
}

TEST(HttpDate, ReadsTheThreeForms) {
  EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), example_date);
  EXPECT_EQ(parse_http_date("Sunday, 06-Nov-94 08:49:37 GMT"), example_date);
  EXPECT_EQ(parse_http_date("Sun Nov  6 08:49:37 1994"), example_date);
  EXPECT_EQ(parse_http_date("Thu, 01 Jan 1970 00:00:00 GMT"), system_clock::time_point());
  const char* invalid[] = {"",
                           "Sun, 06 Nov 1994 08:49:37",
                           "Sun, 06 Nov 1994 08:49:37 UTC",
                           "Sun, 31 Feb 1994 08:49:37 GMT",
                           "Sun, 06 Nov 1994 24:00:00 GMT",
                           "Sun, 6 Nov 1994 08:49:37 GMT",
                           "Sun, 06 Nov 1994 08:49:37 GMT ",
                           "Sun Nov 6 08:49:37 1994",
                           "06 Nov 1994 08:49:37 GMT"};
  for (const char* text : invalid) {
    EXPECT_EQ(parse_http_date(text), std::nullopt) << text;
  }
}

TEST(RetryAfter, SecondsOrTheTimeUntilADate) {
  const auto now = example_date;
  EXPECT_EQ(parse_retry_after("5", now), duration<double>(5));
  EXPECT_EQ(parse_retry_after("0", now), duration<double>(0));
  EXPECT_EQ(parse_retry_after("Sun, 06 Nov 1994 08:50:07 GMT", now), duration<double>(30));
  // A date in the past asks for no wait.
  EXPECT_EQ(parse_retry_after("Sun, 06 Nov 1994 08:00:00 GMT", now), duration<double>(0));
  // Absurd values are clamped rather than overflowing the clock.
  EXPECT_EQ(parse_retry_after(std::string(400, '9'), now), duration<double>(1e9));
  EXPECT_EQ(parse_retry_after("Fri, 31 Dec 9999 23:59:59 GMT", now), duration<double>(1e9));
  for (const char* text : {"", "5.5", "-5", "+5", "5s", " 5", "soon", "0x10"}) {
    EXPECT_EQ(parse_retry_after(text, now), std::nullopt) << text;
  }
}

TEST(PrimaryLimit, WaitsUntilTheResetPlusOneSecond) {
  const auto now = system_clock::time_point(seconds(1'700'000'000));
  const auto wait_for = [&](std::optional<std::string> reset) {
    utils::http::Headers headers;
    if (reset) headers.add("x-ratelimit-reset", *reset);
    return primary_limit_wait(headers, now);
  };
  EXPECT_EQ(wait_for("1700000100"), duration<double>(101));
  EXPECT_EQ(wait_for("1699999000"), duration<double>(0));
  EXPECT_EQ(wait_for(std::nullopt), std::nullopt);
  EXPECT_EQ(wait_for(""), std::nullopt);
  EXPECT_EQ(wait_for("1700000100.5"), std::nullopt);
  EXPECT_EQ(wait_for("-1"), std::nullopt);
}

}  // namespace
