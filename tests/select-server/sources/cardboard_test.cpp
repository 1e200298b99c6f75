#include "select-server/sources/cardboard.hpp"

#include "source_test_support.hpp"

#include <gtest/gtest.h>

namespace {

using select_server::CardBoard;
using select_server::MissingKey;
using test_support::HttpsServer;
using test_support::ScriptedReply;
using Versions = std::vector<std::string>;
using select_server_test::modrinth_file;
using select_server_test::modrinth_version;

constexpr const char* versions_path = "/v2/project/cardboard/version";

class CardBoardTest : public ::testing::Test {
 protected:
  // Sets the reply for the path and fetches at once. Calling it again scripts a new reply for the
  // same source object, so links from earlier calls remain.
  Versions list_of(const std::string& reply) {
    server.on(versions_path, ScriptedReply::json(reply));
    return cardboard.get_version_list();
  }

  HttpsServer server;
  CardBoard cardboard{select_server_test::loopback_settings(server)};
};

TEST_F(CardBoardTest, MenuText) { EXPECT_EQ(cardboard.desc, "Fabric混合"); }

TEST_F(CardBoardTest, TheFirstBuildNamingAVersionGivesItsLink) {
  const Versions versions = list_of(
      "[" + modrinth_version(R"(["1.20.4","1.20.3","1.20.2"])", "[" + modrinth_file("https://cdn.test/a.jar", true) + "]") +
      "," + modrinth_version(R"(["1.20.3","1.20.1"])", "[" + modrinth_file("https://cdn.test/b.jar", true) + "]") +
      "," + modrinth_version(R"(["1.20.2"])", "[]") + R"(,{"game_versions":["1.20.4","1.20.1"]},{"game_versions":[]}])");
  EXPECT_EQ(versions, (Versions{"1.20.4", "1.20.3", "1.20.2", "1.20.1"}));
  for (const char* shared : {"1.20.4", "1.20.3", "1.20.2"}) {
    EXPECT_EQ(cardboard.get_url_by_version(shared), "https://cdn.test/a.jar") << shared;
  }
  EXPECT_EQ(cardboard.get_url_by_version("1.20.1"), "https://cdn.test/b.jar");
}

TEST_F(CardBoardTest, TheLinkIsThePrimaryFileOrElseTheFirst) {
  const std::string a = "https://cdn.test/a.jar", b = "https://cdn.test/b.jar", c = "https://cdn.test/c.jar";
  const struct {
    const char* name;
    std::string files, link;
  } cases[] = {
      {"primary second", modrinth_file(a, false) + "," + modrinth_file(b, true), b},
      {"primary last of three", modrinth_file(a, false) + "," + modrinth_file(b, false) + "," + modrinth_file(c, true), c},
      {"two marked: the first marked", modrinth_file(a, false) + "," + modrinth_file(b, true) + "," + modrinth_file(c, true),
       b},
      {"none marked", modrinth_file(a, false) + "," + modrinth_file(b, false), a},
      {"marks that are no true", modrinth_file(a, false) + R"(,{"url":")" + b + R"(","primary":"true"},{"url":")" + c +
                                     R"(","primary":1})", a},
      {"files that are no objects are passed over", modrinth_file(a, false) + R"(,"b.jar",)" + modrinth_file(c, true), c},
  };
  for (const auto& test : cases) {
    CardBoard node{select_server_test::loopback_settings(server)};
    server.on(versions_path, ScriptedReply::json("[" + modrinth_version(R"(["1.20.4"])", "[" + test.files + "]") + "]"));
    node.get_version_list();
    EXPECT_EQ(node.get_url_by_version("1.20.4"), test.link) << test.name;
  }
}

TEST_F(CardBoardTest, AnEmptyReplyGivesAnEmptyList) {
  EXPECT_TRUE(list_of("[]").empty());
  // An empty object passes for an empty list, whereas one with members is an error, as the shape
  // test shows.
  EXPECT_TRUE(list_of("{}").empty());
  EXPECT_THROW(cardboard.get_url_by_version("1.20.4"), MissingKey);
}

TEST_F(CardBoardTest, OnlyAListedVersionTypedExactlyHasALink) {
  list_of(R"([{"game_versions":["1.20.4"],"files":[{"url":"https://cdn.test/a.jar"}]}])");
  // Blanks are not trimmed, and a shorter version such as "1.20" does not match by prefix.
  for (const char* typed : {"1.20.4 ", " 1.20.4", "1.20", ""}) {
    EXPECT_THROW(cardboard.get_url_by_version(typed), MissingKey) << '"' << typed << '"';
  }
}

TEST_F(CardBoardTest, AReplyOfAnotherShapeFails) {
  const struct {
    std::string reply, error;
  } cases[] = {
      {R"({"error":"not_found","description":"no project"})",
       "expected a list for '/v2/project/cardboard/version', got object"},
      {R"([{"files":[{"url":"x"}]}])", "missing member 'game_versions'"},
      {R"([{"game_versions":["1.20.4"]}])", "missing member 'files'"},
      {R"([{"game_versions":["1.20.4"],"files":[]}])", "list index out of range: 'files' is empty"},
      {R"([{"game_versions":["1.20.4"],"files":[{"filename":"a.jar"}]}])", "missing member 'url'"},
      {"[" + modrinth_version(R"(["1.20.4"])", "[" + modrinth_file("https://cdn.test/a.jar", false) +
                                                   R"(,{"filename":"b.jar","primary":true}])") + "]",
       "missing member 'url'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(select_server_test::json_error_of([&] { list_of(c.reply); }), c.error) << c.reply;
  }
}

TEST_F(CardBoardTest, ASecondListKeepsTheEarlierLinks) {
  list_of("[" + modrinth_version(R"(["1.20.4"])", "[" + modrinth_file("https://cdn.test/a.jar", true) + "]") + "]");
  EXPECT_EQ(list_of("[" + modrinth_version(R"(["1.20.1","1.20.4"])", "[" + modrinth_file("https://cdn.test/b.jar", true) +
                                           "]") + "]"),
            (Versions{"1.20.4", "1.20.1"}));
  EXPECT_EQ(cardboard.get_url_by_version("1.20.4"), "https://cdn.test/a.jar");
  EXPECT_EQ(server.count(versions_path), 2u);
}

}  // namespace
