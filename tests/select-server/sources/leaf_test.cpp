#include "select-server/sources/leaf.hpp"

#include "select-server/github/errors.hpp"
#include "select-server/json_request.hpp"
#include "support/https_server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace {

using select_server::Leaf;
using select_server::Url;
using test_support::HttpsServer;
using test_support::RecordedRequest;
using test_support::ScriptedReply;
using testing::ElementsAre;
using testing::IsEmpty;

// The repository's API URL differs from the path it was asked for, so the tests show
// that the "url" members are followed.
constexpr const char* repository_path = "/repos/Winds-Studio/Leaf";
constexpr const char* repository_url_path = "/repositories/600";
constexpr const char* tags_path = "/repositories/600/tags";
constexpr const char* release_url_path = "/repositories/600/releases/77";
constexpr const char* assets_path = "/repositories/600/releases/77/assets";

nlohmann::json named(const std::vector<std::string>& names) {
  auto list = nlohmann::json::array();
  for (const auto& name : names) list.push_back({{"name", name}});
  return list;
}

nlohmann::json assets_named(const std::vector<std::string>& names) {
  auto list = nlohmann::json::array();
  for (const auto& name : names) {
    list.push_back({{"name", name}, {"browser_download_url", "https://github.com/Winds-Studio/Leaf/" + name}});
  }
  return list;
}

class LeafTest : public testing::Test {
 protected:
  LeafTest() {
    settings.github_api_base = server.base_url();
    settings.utils.ca_file = server.ca_file();
    server.on(repository_path, ScriptedReply::json(nlohmann::json{{"url", server.base_url() + repository_url_path},
                                                                  {"full_name", "Winds-Studio/Leaf"}}
                                                       .dump()));
  }

  // Serves a list at `path` as pages linked by "Link": page n at "path?page=n".
  void serve_pages(const std::string& path, std::vector<nlohmann::json> pages) {
    const std::string base = server.base_url();
    server.on(path, [=](const RecordedRequest& request) {
      std::size_t index = 0;
      if (request.target != path) index = std::stoul(request.target.substr(request.target.find("page=") + 5)) - 1;
      if (index >= pages.size()) return ScriptedReply::text("no such page", 404);
      ScriptedReply reply = ScriptedReply::json(pages[index].dump());
      if (index + 1 < pages.size()) {
        reply.headers.emplace_back("Link", "<" + base + path + "?page=" + std::to_string(index + 2) +
                                               ">; rel=\"next\", <" + base + path + "?page=" +
                                               std::to_string(pages.size()) + ">; rel=\"last\"");
      }
      return reply;
    });
  }

  void serve_release(const std::string& tag) {
    server.on(std::string(repository_url_path) + "/releases/tags/" + tag,
              ScriptedReply::json(nlohmann::json{{"url", server.base_url() + release_url_path},
                                                 {"tag_name", tag},
                                                 {"assets", nlohmann::json::array()}}
                                      .dump()));
  }

  Url url_of(const std::string& version) {
    Leaf leaf(settings);
    return leaf.get_url_by_version(version);
  }

  HttpsServer server;
  select_server::Settings settings = select_server::built_in_settings();
};

TEST_F(LeafTest, ListsTheVerTagsLessTheirPrefix) {
  serve_pages(tags_path, {named({"ver-1.21.4", "ver-1.20.6-rc1", "ver-ver-1", "ver-", "Ver-1.21", "version-1.21",
                                 "1.21", "release-1.21"})});
  Leaf leaf(settings);
  EXPECT_EQ(leaf.desc, "超高性能插件核心(Leaf)(1.19+)");
  EXPECT_THAT(leaf.get_version_list(), ElementsAre("1.21.4", "1.20.6-rc1", "ver-1", ""));
}

TEST_F(LeafTest, KeepsTheApiOrderAcrossPages) {
  serve_pages(tags_path, {named({"ver-3", "ver-1"}), named({"latest", "ver-2"}), named({"ver-10"})});
  EXPECT_THAT(Leaf(settings).get_version_list(), ElementsAre("3", "1", "2", "10"));
  EXPECT_EQ(server.count(tags_path), 3u);
}

TEST_F(LeafTest, ARepositoryWithoutTagsHasNoVersions) {
  serve_pages(tags_path, {nlohmann::json::array()});
  EXPECT_THAT(Leaf(settings).get_version_list(), IsEmpty());
}

TEST_F(LeafTest, OneBadTagFailsTheList) {
  serve_pages(tags_path, {named({"ver-1"}), nlohmann::json::parse(R"([{"name": 5}])")});
  EXPECT_THROW(Leaf(settings).get_version_list(), select_server::JsonError);
}

TEST_F(LeafTest, TakesTheFirstAssetWhoseNameStartsWithLeaf) {
  const struct {
    std::vector<std::string> names;
    Url url;
  } cases[] = {
      {{"Leaf-1.21.4.jar"}, "https://github.com/Winds-Studio/Leaf/Leaf-1.21.4.jar"},
      {{"LEAF.jar"}, "https://github.com/Winds-Studio/Leaf/LEAF.jar"},
      {{"leaf"}, "https://github.com/Winds-Studio/Leaf/leaf"},
      {{"server-leaf.jar"}, std::nullopt},
      {{"server-leaf.jar", "sources.zip", "leaf-b.jar", "Leaf-c.jar"}, "https://github.com/Winds-Studio/Leaf/leaf-b.jar"},
      {{}, std::nullopt},
  };
  serve_release("ver-1.21.4");
  for (const auto& c : cases) {
    serve_pages(assets_path, {assets_named(c.names)});
    EXPECT_EQ(url_of("1.21.4"), c.url) << testing::PrintToString(c.names);
  }
}

TEST_F(LeafTest, TheAssetWalkStopsAtTheFirstMatch) {
  serve_release("ver-1.21.4");
  serve_pages(assets_path, {assets_named({"a.zip"}), assets_named({"b.zip", "leaf-1.jar"}), assets_named({"leaf-2.jar"})});
  EXPECT_EQ(url_of("1.21.4"), "https://github.com/Winds-Studio/Leaf/leaf-1.jar");
  EXPECT_EQ(server.count(assets_path), 2u);
}

TEST_F(LeafTest, AVersionWithoutAReleaseIsNotFound) {
  server.on(std::string(repository_url_path) + "/releases/tags/ver-9.9",
            ScriptedReply::json(R"({"message": "Not Found"})", 404));
  try {
    url_of("9.9");
    FAIL() << "expected the not-found error";
  } catch (const select_server::github::NotFound& error) {
    EXPECT_THAT(error.what(), testing::HasSubstr("404"));
    EXPECT_THAT(error.what(), testing::HasSubstr("Not Found"));
  }
  EXPECT_EQ(server.count(assets_path), 0u);
}

TEST_F(LeafTest, TheTypedVersionGoesIntoThePathEscaped) {
  const struct {
    const char* version;
    const char* path;
  } cases[] = {
      {"1.21 4", "/releases/tags/ver-1.21%204"},
      {" 1.21", "/releases/tags/ver-%201.21"},
      {"版本", "/releases/tags/ver-%E7%89%88%E6%9C%AC"},
      {"a/b", "/releases/tags/ver-a/b"},
      {"", "/releases/tags/ver-"},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(url_of(c.version), select_server::github::GithubError) << c.version;
    EXPECT_EQ(server.requests().back().target, std::string(repository_url_path) + c.path) << c.version;
  }
}

TEST_F(LeafTest, EachCallAsksForTheRepositoryAnew) {
  serve_pages(tags_path, {named({"ver-1.21.4"})});
  serve_release("ver-1.21.4");
  serve_pages(assets_path, {assets_named({"leaf.jar"})});
  Leaf leaf(settings);
  EXPECT_THAT(leaf.get_version_list(), ElementsAre("1.21.4"));
  EXPECT_EQ(leaf.get_url_by_version("1.21.4"), "https://github.com/Winds-Studio/Leaf/leaf.jar");
  EXPECT_EQ(server.count(repository_path), 2u);
  EXPECT_TRUE(leaf.map.empty());
}

}  // namespace
