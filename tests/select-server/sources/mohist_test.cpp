/*
 * Checks how Mohist reads a build server's JSON: job names become versions, and the last completed
 * build of a job becomes a download link. The name filter is tested alone through
 * `mohist_version_of`; the rest goes through the fixture's loopback server, where each test
 * scripts a reply and then calls `mohist`. The failing cases compare whole error texts, so a
 * change of wording in the JSON checks breaks them.
 */
#include "select-server/sources/mohist.hpp"

#include "source_test_support.hpp"

#include <gtest/gtest.h>

namespace {

using select_server::JsonError;
using select_server::Mohist;
using select_server::mohist_version_of;
using test_support::HttpsServer;
using test_support::ScriptedReply;
using Versions = std::vector<std::string>;

constexpr const char* jobs_path = "/job/MohistMC/api/json";

TEST(MohistJobFilter, ListsMohistJobsThatEndInADigit) {
  // A name needs the prefix in this exact case, something after it, and a digit as its last
  // character, so "-rc2" passes and "-dev" does not. Digit is meant in the Unicode sense:
  // full-width, Arabic-Indic, superscript and circled digits count, while characters that are
  // merely numeric, such as a Roman numeral or a fraction, do not.
  const struct {
    std::string name;
    std::optional<std::string> version;
  } cases[] = {
      {"Mohist-1.20.1", "1.20.1"},
      {"Mohist-1.20.1-rc2", "1.20.1-rc2"},
      {"Mohist-7", "7"},
      {"Mohist-", std::nullopt},
      {"", std::nullopt},
      {"mohist-1.20.1", std::nullopt},
      {"Banner-1.20.1", std::nullopt},
      {"Mohist-1.20.1-dev", std::nullopt},
      {"Mohist-1.20.\uFF11", "1.20.\uFF11"},        // FULLWIDTH DIGIT ONE
      {"Mohist-1.20.\u0661", "1.20.\u0661"},        // ARABIC-INDIC DIGIT ONE
      {"Mohist-1.\u00B2", "1.\u00B2"},              // SUPERSCRIPT TWO
      {"Mohist-1.\u2460", "1.\u2460"},              // CIRCLED DIGIT ONE
      {"Mohist-1.\u2166", std::nullopt},            // ROMAN NUMERAL SEVEN
      {"Mohist-1.\u5341", std::nullopt},            // the CJK numeral ten
      {"Mohist-1.\u00BD", std::nullopt},            // VULGAR FRACTION ONE HALF
      {"Mohist-版本 2", "版本 2"},                  // the remainder is not tested further
  };
  for (const auto& c : cases) EXPECT_EQ(mohist_version_of(c.name), c.version) << c.name;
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

TEST_F(MohistTest, ListsTheJobsInTheServerOrderWithRepeats) {
  // Five jobs give three versions: the bare "Mohist-" and the lower-case name fall out, and the
  // repeated 1.20.1 stays.
  server.on(jobs_path, ScriptedReply::json(R"({"_class":"folder","jobs":[
      {"name":"Mohist-1.20.1","color":"blue"},{"name":"Mohist-"},{"name":"Mohist-1.16.5"},
      {"name":"mohist-1.12.2"},{"name":"Mohist-1.20.1"}]})"));
  EXPECT_EQ(mohist.get_version_list(), (Versions{"1.20.1", "1.16.5", "1.20.1"}));
}

TEST_F(MohistTest, EmptyJobsGiveAnEmptyList) {
  // An empty object and an empty text are taken as an empty list. The next test shows the limit of
  // this: an object with a member, null and false are refused.
  for (const char* reply : {R"({"jobs":[]})", R"({"jobs":{}})", R"({"jobs":""})"}) {
    server.on(jobs_path, ScriptedReply::json(reply));
    EXPECT_TRUE(mohist.get_version_list().empty()) << reply;
  }
}

TEST_F(MohistTest, OneBadJobFailsTheWholeList) {
  // In the cases with two jobs the first is good, so they show that no partial list comes back. A
  // job's name must be text; a number is not converted.
  const struct {
    std::string reply, error;
  } cases[] = {
      {R"({"error":"forbidden"})", "missing member 'jobs'"},
      {R"([])", "expected an object with the member 'jobs', got array"},
      {R"({"jobs":3})", "expected a list for 'jobs', got number"},
      {R"({"jobs":true})", "expected a list for 'jobs', got boolean"},
      {R"({"jobs":false})", "expected a list for 'jobs', got boolean"},
      {R"({"jobs":null})", "expected a list for 'jobs', got null"},
      {R"({"jobs":{"a":1}})", "expected a list for 'jobs', got object"},
      {R"({"jobs":[{"name":"Mohist-1.20.1"},{"color":"red"}]})", "missing member 'name'"},
      {R"({"jobs":[{"name":"Mohist-1.20.1"},{"name":7}]})", "expected text for 'name', got number"},
      {R"({"jobs":["Mohist-1.20.1"]})", "expected an object with the member 'name', got string"},
  };
  for (const auto& c : cases) {
    server.on(jobs_path, ScriptedReply::json(c.reply));
    EXPECT_EQ(select_server_test::json_error_of([&] { mohist.get_version_list(); }), c.error) << c.reply;
  }
}

TEST_F(MohistTest, LinksTheFirstArtifactOfTheLastCompletedBuild) {
  const std::string build = "/job/MohistMC/job/Mohist-1.20.1/lastCompletedBuild";
  // The first artifact wins by position, and the slashes in its "relativePath" stay separators in
  // the link.
  server.on(build + "/api/json", ScriptedReply::json(R"({"artifacts":[
      {"fileName":"a.jar","relativePath":"projects/mohist/build/libs/mohist-1.20.1-server.jar"},
      {"relativePath":"second.jar"}]})"));
  EXPECT_EQ(mohist.get_url_by_version("1.20.1"),
            server.base_url() + build + "/artifact/projects/mohist/build/libs/mohist-1.20.1-server.jar");
}

TEST_F(MohistTest, ARelativePathThatIsNoTextGoesInAsItsPlainText) {
  const std::string build = "/job/MohistMC/job/Mohist-1.20.1/lastCompletedBuild";
  // Unlike a job's name, the path may be a number: 12 becomes the last segment "12".
  server.on(build + "/api/json", ScriptedReply::json(R"({"artifacts":[{"relativePath":12}]})"));
  EXPECT_EQ(mohist.get_url_by_version("1.20.1"), server.base_url() + build + "/artifact/12");
}

TEST_F(MohistTest, TypedTextStaysInsideItsJobSegment) {
  // The typed text is joined to "Mohist-" and encoded as one segment, so slashes, "?" and "#"
  // cannot end it. The dots stay as they are. An empty version is not refused; it asks for the job
  // "Mohist-".
  const struct {
    std::string typed, segment;
  } cases[] = {
      {"", "Mohist-"},
      {" 1.20.1 ", "Mohist-%201.20.1%20"},
      {"../../../x", "Mohist-..%2F..%2F..%2Fx"},
      {"1.20.1?a#b", "Mohist-1.20.1%3Fa%23b"},
  };
  for (const auto& c : cases) {
    const std::string build = "/job/MohistMC/job/" + c.segment + "/lastCompletedBuild";
    server.on(build + "/api/json", ScriptedReply::json(R"({"artifacts":[{"relativePath":"m.jar"}]})"));
    EXPECT_EQ(mohist.get_url_by_version(c.typed), server.base_url() + build + "/artifact/m.jar") << c.typed;
  }
}

TEST_F(MohistTest, ABuildWithoutAnArtifactFails) {
  const std::string path = "/job/MohistMC/job/Mohist-1.20.1/lastCompletedBuild/api/json";
  // The replies carry status 404, but the error comes from the body. An empty object is refused
  // for "artifacts", although the job list accepts one.
  const struct {
    std::string reply, error;
  } cases[] = {
      {R"({"artifacts":[]})", "list index out of range: 'artifacts' is empty"},
      {R"({"artifacts":{}})", "expected a list for 'artifacts', got object"},
      {R"({"result":"FAILURE"})", "missing member 'artifacts'"},
      {R"({"artifacts":[{"fileName":"a.jar"}]})", "missing member 'relativePath'"},
  };
  for (const auto& c : cases) {
    server.on(path, ScriptedReply::json(c.reply, 404));
    EXPECT_EQ(lookup_error("1.20.1"), c.error) << c.reply;
  }
}

TEST_F(MohistTest, TheDownloadActionAsksNothingUntilItRuns) {
  const std::string path = "/job/MohistMC/job/Mohist-1.20.1/lastCompletedBuild/api/json";
  // The empty list makes the lookup fail, so running the action has an effect the test can see
  // without a real download.
  server.on(path, ScriptedReply::json(R"({"artifacts":[]})"));
  const auto action = mohist.download("1.20.1");
  // The count goes from 0 to 1 across the call of the action, which shows that the lookup belongs
  // to the run and not to `download` itself.
  EXPECT_EQ(server.count(path), 0u);
  EXPECT_THROW(action(), JsonError);
  EXPECT_EQ(server.count(path), 1u);
}

}  // namespace
