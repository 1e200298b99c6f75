/*
 * Checks that Purpur takes its version list from a JSON reply but builds its links from the typed
 * text alone. Each test starts its own loopback server and makes a Purpur with settings that point
 * to it.
 */
#include "select-server/sources/purpur.hpp"

#include "source_test_support.hpp"

#include <gtest/gtest.h>

namespace {

using select_server::Purpur;
using test_support::HttpsServer;
using test_support::ScriptedReply;
using Versions = std::vector<std::string>;

TEST(Purpur, MenuText) {
  HttpsServer server;
  EXPECT_EQ(Purpur(select_server_test::loopback_settings(server)).desc, "最常用的插件核心(Purpur)(1.16.5+)");
}

TEST(Purpur, ListsTheProjectVersionsInTheReplyOrder) {
  HttpsServer server;
  // The repeated 1.20.1 shows that the list is neither sorted nor freed of repeats.
  server.on("/v2/purpur/", ScriptedReply::json(R"({"project":"purpur","versions":["1.20.1","1.16.5","1.20.1"]})"));
  Purpur purpur(select_server_test::loopback_settings(server));
  EXPECT_EQ(purpur.get_version_list(), (Versions{"1.20.1", "1.16.5", "1.20.1"}));
  EXPECT_EQ(server.count("/v2/purpur/"), 1u);
}

TEST(Purpur, AnEmptyListStillGivesLinks) {
  HttpsServer server;
  // 1.21 is not in this empty list and still gets a link, so the two calls do not depend on each
  // other.
  server.on("/v2/purpur/", ScriptedReply::json(R"({"versions":[]})"));
  Purpur purpur(select_server_test::loopback_settings(server));
  EXPECT_TRUE(purpur.get_version_list().empty());
  EXPECT_EQ(purpur.get_url_by_version("1.21"), server.base_url() + "/v2/purpur/1.21/latest/download");
}

TEST(Purpur, AReplyWithoutVersionsFailsWhateverItsStatus) {
  HttpsServer server;
  // The 503 does not show in the error; only the missing member does.
  server.on("/v2/purpur/", ScriptedReply::json(R"({"error":"down"})", 503));
  Purpur purpur(select_server_test::loopback_settings(server));
  EXPECT_EQ(select_server_test::json_error_of([&] { purpur.get_version_list(); }), "missing member 'versions'");
}

TEST(Purpur, LinksTheTypedVersionAsOnePathSegmentWithoutARequest) {
  HttpsServer server;
  Purpur purpur(select_server_test::loopback_settings(server));
  // "." and ".." alone have their dots encoded, while dots beside other text stay. A typed "%"
  // becomes %25, so it cannot start an escape of its own.
  const struct {
    std::string typed, segment;
  } cases[] = {
      {"1.20.1", "1.20.1"},
      {"", ""},  // the service's own answer decides, as for any unknown version
      {" 1.20.1", "%201.20.1"},
      {"../../v1/x", "..%2F..%2Fv1%2Fx"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"a?b#c%d", "a%3Fb%23c%25d"},
      {"版", "%E7%89%88"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(purpur.get_url_by_version(c.typed), server.base_url() + "/v2/purpur/" + c.segment + "/latest/download")
        << '"' << c.typed << '"';
  }
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
