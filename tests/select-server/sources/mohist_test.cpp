#include "select-server/sources/mohist.hpp"

#include "source_test_support.hpp"

#include <gtest/gtest.h>

namespace {

using select_server::is_mohist_version;
using select_server::JsonError;
using select_server::Mohist;
using test_support::HttpsServer;
using test_support::ScriptedReply;
using Versions = std::vector<std::string>;

constexpr const char* versions_path = "/project/mohist/versions";
constexpr const char* builds_path = "/project/mohist/1.20.1/builds";

// A Mohist download API build list, as served in December 2026: newest first.
constexpr const char* two_builds = R"([
    {"id":412,"file_sha256":"9f2c1e","build_date":"2026-12-20T08:14:02Z"},
    {"id":411,"file_sha256":"77ab03","build_date":"2026-12-02T19:40:55Z"}])";

TEST(MohistVersionFilter, OffersNamesThatEndInADigit) {
  const struct {
    std::string name;
    bool offered;
  } cases[] = {
      {"1.20.1", true},
      {"1.20.1-rc2", true},
      {"7", true},
      {"", false},
      {"1.20.1-dev", false},
      {"1.20.\uFF11", true},   // FULLWIDTH DIGIT ONE
      {"1.20.\u0661", true},   // ARABIC-INDIC DIGIT ONE
      {"1.\u00B2", true},      // SUPERSCRIPT TWO
      {"1.\u2460", true},      // CIRCLED DIGIT ONE
      {"1.\u2166", false},     // ROMAN NUMERAL SEVEN
      {"1.\u5341", false},     // the CJK numeral ten
      {"1.\u00BD", false},     // VULGAR FRACTION ONE HALF
      {"版本 2", true},        // nothing but the last character is tested
  };
  for (const auto& c : cases) EXPECT_EQ(is_mohist_version(c.name), c.offered) << c.name;
}

class MohistTest : public ::testing::Test {
 protected:
  // Gives the text of the JsonError, or "no error" when the lookup succeeds; other kinds of error
  // pass through.
  std::string lookup_error(const std::string& ver) {
    return select_server_test::json_error_of([&] { mohist.get_url_by_version(ver); });
  }

  // Must stay above `mohist`, whose settings are built from the running server's address.
  HttpsServer server;
  Mohist mohist{select_server_test::loopback_settings(server)};
};

TEST_F(MohistTest, MenuText) { EXPECT_EQ(mohist.desc, "MC 版本 1.16.5+"); }

TEST_F(MohistTest, ListsTheVersionsInTheReplyOrderWithRepeats) {
  // Mohist download API version list, as served in December 2026.
  server.on(versions_path, ScriptedReply::json(R"([{"name":"1.20.1"},{"name":""},{"name":"1.16.5"},
      {"name":"1.20.1-dev"},{"name":"1.20.1"}])"));
  EXPECT_EQ(mohist.get_version_list(), (Versions{"1.20.1", "1.16.5", "1.20.1"}));
}

TEST_F(MohistTest, AnEmptyReplyGivesAnEmptyList) {
  for (const char* reply : {"[]", "{}", R"("")"}) {
    server.on(versions_path, ScriptedReply::json(reply));
    EXPECT_TRUE(mohist.get_version_list().empty()) << reply;
  }
}

TEST_F(MohistTest, OneBadVersionFailsTheWholeList) {
  const struct {
    std::string reply, error;
  } cases[] = {
      {R"({"error":"Not Found"})", "expected a list for '/project/mohist/versions', got object"},
      {"3", "expected a list for '/project/mohist/versions', got number"},
      {"null", "expected a list for '/project/mohist/versions', got null"},
      {R"([{"name":"1.20.1"},{"version":"1.16.5"}])", "missing member 'name'"},
      {R"([{"name":"1.20.1"},{"name":7}])", "expected text for 'name', got number"},
      {R"(["1.20.1"])", "expected an object with the member 'name', got string"},
  };
  for (const auto& c : cases) {
    server.on(versions_path, ScriptedReply::json(c.reply));
    EXPECT_EQ(select_server_test::json_error_of([&] { mohist.get_version_list(); }), c.error) << c.reply;
  }
}

TEST_F(MohistTest, LinksTheFirstBuildListed) {
  server.on(builds_path, ScriptedReply::json(two_builds));
  EXPECT_EQ(mohist.get_url_by_version("1.20.1"), server.base_url() + builds_path + "/412/download");
}

TEST_F(MohistTest, TypedTextStaysInsideItsVersionSegment) {
  const struct {
    std::string typed, segment;
  } cases[] = {
      {"", ""},
      {" 1.20.1 ", "%201.20.1%20"},
      {"../../../x", "..%2F..%2F..%2Fx"},
      {"..", "%2E%2E"},
      {"1.20.1?a#b", "1.20.1%3Fa%23b"},
  };
  for (const auto& c : cases) {
    const std::string path = "/project/mohist/" + c.segment + "/builds";
    server.on(path, ScriptedReply::json(two_builds));
    EXPECT_EQ(mohist.get_url_by_version(c.typed), server.base_url() + path + "/412/download") << c.typed;
  }
}

TEST_F(MohistTest, AVersionWithoutAUsableBuildFails) {
  const struct {
    std::string reply, error;
  } cases[] = {
      {"[]", "list index out of range: 'builds' is empty"},
      {R"({"error":"Not Found"})", "expected a list for 'builds', got object"},
      {R"([{"file_sha256":"9f2c1e"}])", "missing member 'id'"},
      {R"([{"id":"412"}])", "expected a whole number for 'id', got string"},
      {R"([{"id":41.5}])", "expected a whole number for 'id', got 41.5"},
      {R"([{"id":412.0}])", "expected a whole number for 'id', got 412.0"},
  };
  for (const auto& c : cases) {
    server.on(builds_path, ScriptedReply::json(c.reply, 404));
    EXPECT_EQ(lookup_error("1.20.1"), c.error) << c.reply;
  }
}

TEST_F(MohistTest, TheDownloadActionAsksNothingUntilItRuns) {
  server.on(builds_path, ScriptedReply::json("[]"));
  const auto action = mohist.download("1.20.1");
  EXPECT_EQ(server.count(builds_path), 0u);
  EXPECT_THROW(action(), JsonError);
  EXPECT_EQ(server.count(builds_path), 1u);
}

}  // namespace
