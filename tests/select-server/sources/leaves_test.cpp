/*
 * Checks the version list and the download links of Leaves against a loopback HTTPS server. Each
 * test scripts a reply under the versions path, calls the `leaves` object of the fixture and
 * compares the link, the list or the error text. One version, 1.18.2, is fixed and needs no reply;
 * the others are looked up through their list of builds.
 */
#include "select-server/sources/leaves.hpp"

#include "source_test_support.hpp"

#include <gtest/gtest.h>

namespace {

using select_server::JsonError;
using select_server::Leaves;
using test_support::HttpsServer;
using test_support::ScriptedReply;
using Versions = std::vector<std::string>;

// The closing slash counts: the list is asked for at exactly this path, and a version's own path
// is this text plus the version.
constexpr const char* versions_path = "/projects/leaves/versions/";

class LeavesTest : public ::testing::Test {
 protected:
  // `segment` must be percent-encoded already, because it goes into the expected link unchanged.
  std::string link(const std::string& segment, const std::string& id) const {
    return server.base_url() + versions_path + segment + "/builds/" + id + "/downloads/ghproxy";
  }
  // A lookup that succeeds gives "no error", so a missing failure shows up as a text mismatch.
  std::string lookup_error(const std::string& ver) {
    return select_server_test::json_error_of([&] { leaves.get_url_by_version(ver); });
  }

  // Must be declared before `leaves`, whose settings take the server's address during
  // construction.
  HttpsServer server;
  Leaves leaves{select_server_test::loopback_settings(server)};
};

TEST_F(LeavesTest, MenuText) {
  EXPECT_EQ(leaves.desc, "生电红石插件核心(Leaves)(1.18.2/1.19+)(其他版本请选择Purpur)");
}

TEST_F(LeavesTest, ListsTheFixedVersionFirstThenTheReplyUnmerged) {
  // The fixed version comes first even for an empty reply, and is not merged with an equal entry:
  // the second case holds 1.18.2 twice.
  const struct {
    std::string reply;
    Versions expected;
  } cases[] = {
      {R"({"versions":[]})", {"1.18.2"}},
      {R"({"versions":["1.20.4","1.18.2","1.19.2"]})", {"1.18.2", "1.20.4", "1.18.2", "1.19.2"}},
  };
  for (const auto& c : cases) {
    server.on(versions_path, ScriptedReply::json(c.reply));
    EXPECT_EQ(leaves.get_version_list(), c.expected) << c.reply;
  }
  EXPECT_EQ(server.count(versions_path), 2u);
}

TEST_F(LeavesTest, AReplyWithoutAListOfVersionsFails) {
  // An empty object does not pass for an empty list here.
  server.on(versions_path, ScriptedReply::json(R"({"versions":{}})"));
  EXPECT_THROW(leaves.get_version_list(), JsonError);
  server.on(versions_path, ScriptedReply::json(R"(["1.20.4"])"));
  EXPECT_THROW(leaves.get_version_list(), JsonError);
}

TEST_F(LeavesTest, TheFixedVersionGetsItsFixedLinkWithoutARequest) {
  EXPECT_EQ(leaves.get_url_by_version("1.18.2"), server.base_url() + "/leaves-1.18.2.jar");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(LeavesTest, LinksTheLastBuildListedNotTheGreatest) {
  // The position decides: 42 is last and wins over 100. The second reply shows that an id may be
  // text as well as a number.
  server.on("/projects/leaves/versions/1.20.4", ScriptedReply::json(R"({"builds":[100,7,42]})"));
  EXPECT_EQ(leaves.get_url_by_version("1.20.4"), link("1.20.4", "42"));
  server.on("/projects/leaves/versions/1.20.4", ScriptedReply::json(R"({"builds":[1,"b-7"]})"));
  EXPECT_EQ(leaves.get_url_by_version("1.20.4"), link("1.20.4", "b-7"));
}

TEST_F(LeavesTest, TheFixedVersionWithABlankIsAskedOfTheApiEncoded) {
  // Only the exact text "1.18.2" selects the fixed link; a blank on either side makes it an
  // ordinary version, with the blank sent as %20.
  server.on("/projects/leaves/versions/%201.18.2", ScriptedReply::json(R"({"builds":[3]})"));
  server.on("/projects/leaves/versions/1.18.2%20", ScriptedReply::json(R"({"builds":[4]})"));
  EXPECT_EQ(leaves.get_url_by_version(" 1.18.2"), link("%201.18.2", "3"));
  EXPECT_EQ(leaves.get_url_by_version("1.18.2 "), link("1.18.2%20", "4"));
}

TEST_F(LeavesTest, TypedTextCannotLeaveTheVersionPath) {
  // Slashes are encoded, so "../../x" stays one segment and keeps its dots. A version that is just
  // ".." has the dots encoded as well.
  server.on("/projects/leaves/versions/..%2F..%2Fx", ScriptedReply::json(R"({"builds":[5]})"));
  server.on("/projects/leaves/versions/%2E%2E", ScriptedReply::json(R"({"builds":[6]})"));
  EXPECT_EQ(leaves.get_url_by_version("../../x"), link("..%2F..%2Fx", "5"));
  EXPECT_EQ(leaves.get_url_by_version(".."), link("%2E%2E", "6"));
}

TEST_F(LeavesTest, AnEmptyVersionAsksTheListPath) {
  // With nothing after the closing slash, the lookup and the list share one path, so the outcome
  // depends on whether that reply has "builds".
  server.on(versions_path, ScriptedReply::json(R"({"versions":["1.20.4"]})"));
  EXPECT_EQ(lookup_error(""), "missing member 'builds'");
  server.on(versions_path, ScriptedReply::json(R"({"versions":["1.20.4"],"builds":[9]})"));
  EXPECT_EQ(leaves.get_url_by_version(""), link("", "9"));
  EXPECT_EQ(server.count(versions_path), 2u);
}

TEST_F(LeavesTest, AVersionWithoutABuildFails) {
  // All these replies are sent with status 404, yet the error describes the body: its shape
  // decides, not the status.
  const struct {
    std::string reply, error;
  } cases[] = {
      {R"({"builds":[]})", "list index out of range: 'builds' is empty"},
      {R"({"error":"no such version"})", "missing member 'builds'"},
      {R"([])", "expected an object with the member 'builds', got array"},
      {R"({"builds":[1,true]})", "expected a number or text as the last element of 'builds', got boolean"},
  };
  for (const auto& c : cases) {
    server.on("/projects/leaves/versions/1.20.4", ScriptedReply::json(c.reply, 404));
    EXPECT_EQ(lookup_error("1.20.4"), c.error) << c.reply;
  }
}

TEST_F(LeavesTest, TheDownloadActionAsksNothingUntilItRuns) {
  // Making the action sends nothing; no reply is scripted because the action is never run.
  const auto action = leaves.download("1.20.4");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
