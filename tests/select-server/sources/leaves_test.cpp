#include "select-server/sources/leaves.hpp"

#include "source_test_support.hpp"

#include <gtest/gtest.h>

namespace {

using select_server::JsonError;
using select_server::Leaves;
using test_support::HttpsServer;
using test_support::ScriptedReply;
using Versions = std::vector<std::string>;

constexpr const char* project_path = "/v2/projects/leaves";
constexpr const char* versions_path = "/v2/projects/leaves/versions/";
constexpr const char* version_1_20_4 = "/v2/projects/leaves/versions/1.20.4";

// A Leaves API v2 version document, as served in December 2026 (the rewritten server
// lists the builds in no guaranteed order).
std::string version_document(const std::string& version, const std::string& builds) {
  return R"({"project_id":"leaves","project_name":"Leaves","version":")" + version + R"(","builds":)" + builds + "}";
}

class LeavesTest : public ::testing::Test {
 protected:
  std::string link(const std::string& segment, const std::string& id) const {
    return server.base_url() + versions_path + segment + "/builds/" + id + "/downloads/application";
  }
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
  const struct {
    std::string reply;
    Versions expected;
  } cases[] = {
      // Leaves API v2 project document, as served in December 2026.
      {R"({"project_id":"leaves","project_name":"Leaves","version_groups":[],"versions":[]})", {"1.18.2"}},
      {R"({"project_id":"leaves","project_name":"Leaves","version_groups":["1.18","1.19","1.20"],
           "versions":["1.20.4","1.18.2","1.19.2"]})",
       {"1.18.2", "1.20.4", "1.18.2", "1.19.2"}},
  };
  for (const auto& c : cases) {
    server.on(project_path, ScriptedReply::json(c.reply));
    EXPECT_EQ(leaves.get_version_list(), c.expected) << c.reply;
  }
  EXPECT_EQ(server.count(project_path), 2u);
}

TEST_F(LeavesTest, AReplyWithoutAListOfVersionsFails) {
  for (const char* reply : {R"({"versions":{}})", R"(["1.20.4"])", R"({"error":"Not Found"})"}) {
    server.on(project_path, ScriptedReply::json(reply, 404));
    EXPECT_THROW(leaves.get_version_list(), JsonError) << reply;
  }
}

TEST_F(LeavesTest, TheFixedVersionGetsItsFixedLinkWithoutARequest) {
  EXPECT_EQ(leaves.get_url_by_version("1.18.2"), server.base_url() + "/leaves-1.18.2.jar");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(LeavesTest, LinksTheGreatestBuildWhereverItStands) {
  const struct {
    std::string builds, id;
  } cases[] = {
      {"[1,2,3,42]", "42"},
      {"[7,100,42]", "100"},
      {"[100,7,42]", "100"},
      {"[9]", "9"},
      {"[9,10]", "10"},
      // Beyond 64 bits the id goes into the link by the digits the reply wrote.
      {"[18446744073709551616,123456789012345678901234567890,5]", "123456789012345678901234567890"},
  };
  for (const auto& c : cases) {
    server.on(version_1_20_4, ScriptedReply::json(version_document("1.20.4", c.builds)));
    EXPECT_EQ(leaves.get_url_by_version("1.20.4"), link("1.20.4", c.id)) << c.builds;
  }
}

TEST_F(LeavesTest, TheFixedVersionWithABlankIsAskedOfTheApiEncoded) {
  server.on("/v2/projects/leaves/versions/%201.18.2", ScriptedReply::json(version_document(" 1.18.2", "[3]")));
  server.on("/v2/projects/leaves/versions/1.18.2%20", ScriptedReply::json(version_document("1.18.2 ", "[4]")));
  EXPECT_EQ(leaves.get_url_by_version(" 1.18.2"), link("%201.18.2", "3"));
  EXPECT_EQ(leaves.get_url_by_version("1.18.2 "), link("1.18.2%20", "4"));
}

TEST_F(LeavesTest, TypedTextCannotLeaveTheVersionPath) {
  server.on("/v2/projects/leaves/versions/..%2F..%2Fx", ScriptedReply::json(version_document("../../x", "[5]")));
  server.on("/v2/projects/leaves/versions/%2E%2E", ScriptedReply::json(version_document("..", "[6]")));
  EXPECT_EQ(leaves.get_url_by_version("../../x"), link("..%2F..%2Fx", "5"));
  EXPECT_EQ(leaves.get_url_by_version(".."), link("%2E%2E", "6"));
}

TEST_F(LeavesTest, AnEmptyVersionAsksTheListPath) {
  server.on(versions_path, ScriptedReply::json(R"({"error":"Not Found"})", 404));
  EXPECT_EQ(lookup_error(""), "missing member 'builds'");
  server.on(versions_path, ScriptedReply::json(version_document("", "[9]")));
  EXPECT_EQ(leaves.get_url_by_version(""), link("", "9"));
  EXPECT_EQ(server.count(versions_path), 2u);
}

TEST_F(LeavesTest, AVersionWithoutABuildFails) {
  const struct {
    std::string reply, error;
  } cases[] = {
      {version_document("1.20.4", "[]"), "list index out of range: 'builds' is empty"},
      {R"({"error":"Not Found"})", "missing member 'builds'"},
      {R"([])", "expected an object with the member 'builds', got array"},
      {version_document("1.20.4", "{}"), "expected a list for 'builds', got object"},
      {version_document("1.20.4", "[1,true]"), "expected a whole number for 'builds', got boolean"},
      {version_document("1.20.4", R"([1,"7"])"), "expected a whole number for 'builds', got string"},
      {version_document("1.20.4", "[1,7.5]"), "expected a whole number for 'builds', got 7.5"},
  };
  for (const auto& c : cases) {
    server.on(version_1_20_4, ScriptedReply::json(c.reply, 404));
    EXPECT_EQ(lookup_error("1.20.4"), c.error) << c.reply;
  }
}

TEST_F(LeavesTest, TheDownloadActionAsksNothingUntilItRuns) {
  // Making the action sends nothing; no reply is scripted because the action is never run.
  const auto action = leaves.download("1.20.4");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
