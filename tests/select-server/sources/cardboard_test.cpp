/*
 * Checks the source that reads a project's builds from a JSON list and offers the game versions
 * they name. Fetching the list also fills the links, and looking up a version afterwards reads
 * those stored links without another request. Hence the tests fetch a list first, through a helper
 * that scripts the server's reply. The source keeps its links between fetches, which the last test
 * relies on.
 */
#include "select-server/sources/cardboard.hpp"

#include "source_test_support.hpp"

#include <gtest/gtest.h>

namespace {

using select_server::CardBoard;
using select_server::MissingKey;
using test_support::HttpsServer;
using test_support::ScriptedReply;
using Versions = std::vector<std::string>;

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
  // Versions come in the order in which they are first named, and the first file of that build
  // gives the link. 1.20.3 therefore keeps a.jar although the second build names it too, and just
  // 1.20.1 is new there. The later builds lack files or have none, which does no harm because
  // their versions are already linked.
  const Versions versions = list_of(R"([
      {"version_number":"1.20.4-3","game_versions":["1.20.4","1.20.3","1.20.2"],
       "files":[{"url":"https://cdn.test/a.jar"},{"url":"https://cdn.test/a-sources.jar"}]},
      {"game_versions":["1.20.3","1.20.1"],"files":[{"url":"https://cdn.test/b.jar"}]},
      {"game_versions":["1.20.4","1.20.1"]},
      {"game_versions":["1.20.2"],"files":[]},
      {"game_versions":[]}])");
  EXPECT_EQ(versions, (Versions{"1.20.4", "1.20.3", "1.20.2", "1.20.1"}));
  for (const char* shared : {"1.20.4", "1.20.3", "1.20.2"}) {
    EXPECT_EQ(cardboard.get_url_by_version(shared), "https://cdn.test/a.jar") << shared;
  }
  EXPECT_EQ(cardboard.get_url_by_version("1.20.1"), "https://cdn.test/b.jar");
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
  // Here 1.20.4 has no link yet, so missing or empty files do fail, unlike the later builds in the
  // first-build test above. A build without game_versions fails in any case.
  const struct {
    std::string reply, error;
  } cases[] = {
      {R"({"error":"not_found","description":"no project"})",
       "expected a list for '/v2/project/cardboard/version', got object"},
      {R"([{"files":[{"url":"x"}]}])", "missing member 'game_versions'"},
      {R"([{"game_versions":["1.20.4"]}])", "missing member 'files'"},
      {R"([{"game_versions":["1.20.4"],"files":[]}])", "list index out of range: 'files' is empty"},
      {R"([{"game_versions":["1.20.4"],"files":[{"filename":"a.jar"}]}])", "missing member 'url'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(select_server_test::json_error_of([&] { list_of(c.reply); }), c.error) << c.reply;
  }
}

TEST_F(CardBoardTest, ASecondListKeepsTheEarlierLinks) {
  list_of(R"([{"game_versions":["1.20.4"],"files":[{"url":"https://cdn.test/a.jar"}]}])");
  // The result holds old and new versions together: 1.20.4 keeps its first place and its a.jar,
  // and 1.20.1 is added behind it, although the new reply names it first.
  EXPECT_EQ(list_of(R"([{"game_versions":["1.20.1","1.20.4"],"files":[{"url":"https://cdn.test/b.jar"}]}])"),
            (Versions{"1.20.4", "1.20.1"}));
  EXPECT_EQ(cardboard.get_url_by_version("1.20.4"), "https://cdn.test/a.jar");
  // Two fetches, two requests: the list is not cached, and the link lookup in between added none.
  EXPECT_EQ(server.count(versions_path), 2u);
}

}  // namespace
