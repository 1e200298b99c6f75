/*
 * Checks how Leaf turns GitHub API replies into a version list and a download link, with a
 * loopback HTTPS server in place of the API. The fixture scripts the repository reply, whose "url"
 * leads on to tags, releases and assets; tests add those with the serve helpers, call Leaf, then
 * compare results and request counts. A reply must be scripted before the call that needs it,
 * because the server answers 404 for an unknown path. The last two tests start the program as a
 * child process instead and feed its menus from a string.
 */
#include "select-server/sources/leaf.hpp"

#include "select-server/github/errors.hpp"
#include "select-server/json_request.hpp"
#include "support/harness.hpp"
#include "support/https_server.hpp"
#include "support/process_runner.hpp"
#include "support/temp_dir.hpp"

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
// The repository reply gives this as its "url", so the tag list and the release lookup are
// expected below it and not below `repository_path`.
constexpr const char* repository_url_path = "/repositories/600";
constexpr const char* tags_path = "/repositories/600/tags";
// The release reply gives this as its own "url"; the assets are asked for below it, not below the
// "/releases/tags/" path that found the release.
constexpr const char* release_url_path = "/repositories/600/releases/77";
constexpr const char* assets_path = "/repositories/600/releases/77/assets";

// Starting from an explicit array makes an empty `names` come out as [] and not as null.
nlohmann::json named(const std::vector<std::string>& names) {
  auto list = nlohmann::json::array();
  for (const auto& name : names) list.push_back({{"name", name}});
  return list;
}

// Each link ends in the asset's own name, so an expected URL shows which asset was picked.
nlohmann::json assets_named(const std::vector<std::string>& names) {
  auto list = nlohmann::json::array();
  for (const auto& name : names) {
    list.push_back({{"name", name}, {"browser_download_url", "https://github.com/Winds-Studio/Leaf/" + name}});
  }
  return list;
}

class LeafTest : public testing::Test {
 protected:
  // The members are built before this body runs, so the server already has its port when its
  // address goes into the settings and the reply.
  LeafTest() {
    settings.github_api_base = server.base_url();
    settings.utils.ca_file = server.ca_file();
    server.on(repository_path, ScriptedReply::json(nlohmann::json{{"url", server.base_url() + repository_url_path},
                                                                  {"full_name", "Winds-Studio/Leaf"}}
                                                       .dump()));
  }

  // Serves a list at `path` as pages linked by "Link": page n at "path?page=n".
  void serve_pages(const std::string& path, std::vector<nlohmann::json> pages) {
    // The handler outlives this call, so it captures copies of the base, the path and the pages.
    const std::string base = server.base_url();
    server.on(path, [=](const RecordedRequest& request) {
      std::size_t index = 0;
      // The server looks handlers up by path without the query, so every page arrives here. The
      // bare path is page 1, index 0; "?page=3" gives index 2.
      if (request.target != path) index = std::stoul(request.target.substr(request.target.find("page=") + 5)) - 1;
      if (index >= pages.size()) return ScriptedReply::text("no such page", 404);
      ScriptedReply reply = ScriptedReply::json(pages[index].dump());
      // With three pages, page 1 names page=2 as next and page=3 as last. The last page sends no
      // "Link", which ends the walk.
      if (index + 1 < pages.size()) {
        reply.headers.emplace_back("Link", "<" + base + path + "?page=" + std::to_string(index + 2) +
                                               ">; rel=\"next\", <" + base + path + "?page=" +
                                               std::to_string(pages.size()) + ">; rel=\"last\"");
      }
      return reply;
    });
  }

  // The reply's own "assets" member stays empty, so an asset that a test finds must come from the
  // separate asset list. The tag goes into the path as given, so it must need no escaping.
  void serve_release(const std::string& tag) {
    server.on(std::string(repository_url_path) + "/releases/tags/" + tag,
              ScriptedReply::json(nlohmann::json{{"url", server.base_url() + release_url_path},
                                                 {"tag_name", tag},
                                                 {"assets", nlohmann::json::array()}}
                                      .dump()));
  }

  // Each call uses a new Leaf, so no object state passes from one case to the next. Errors go
  // through to the caller.
  Url url_of(const std::string& version) {
    Leaf leaf(settings);
    return leaf.get_url_by_version(version);
  }

  HttpsServer server;
  select_server::Settings settings = select_server::built_in_settings();
};

TEST_F(LeafTest, ListsTheVerTagsLessTheirPrefix) {
  // The prefix must match in case and is taken off once: "ver-ver-1" gives "ver-1" and "ver-"
  // gives an empty version. "Ver-1.21" and "version-1.21" are left out.
  serve_pages(tags_path, {named({"ver-1.21.4", "ver-1.20.6-rc1", "ver-ver-1", "ver-", "Ver-1.21", "version-1.21",
                                 "1.21", "release-1.21"})});
  Leaf leaf(settings);
  EXPECT_EQ(leaf.desc, "超高性能插件核心(Leaf)(1.19+)");
  EXPECT_THAT(leaf.get_version_list(), ElementsAre("1.21.4", "1.20.6-rc1", "ver-1", ""));
}

TEST_F(LeafTest, KeepsTheApiOrderAcrossPages) {
  // "latest" on the second page is skipped without ending the walk, and the versions are not
  // sorted: "10" stays last.
  serve_pages(tags_path, {named({"ver-3", "ver-1"}), named({"latest", "ver-2"}), named({"ver-10"})});
  EXPECT_THAT(Leaf(settings).get_version_list(), ElementsAre("3", "1", "2", "10"));
  // The count ignores the query, so the three pages add up under one path.
  EXPECT_EQ(server.count(tags_path), 3u);
}

TEST_F(LeafTest, ARepositoryWithoutTagsHasNoVersions) {
  // This is one page holding an empty list. With no pages at all the path would answer 404.
  serve_pages(tags_path, {nlohmann::json::array()});
  EXPECT_THAT(Leaf(settings).get_version_list(), IsEmpty());
}

TEST_F(LeafTest, OneBadTagFailsTheList) {
  // The bad tag sits on the second page, so the test also shows that "ver-1" from the first is not
  // returned as a partial list.
  serve_pages(tags_path, {named({"ver-1"}), nlohmann::json::parse(R"([{"name": 5}])")});
  EXPECT_THROW(Leaf(settings).get_version_list(), select_server::JsonError);
}

TEST_F(LeafTest, TakesTheFirstAssetWhoseNameStartsWithLeaf) {
  // The name must begin with "leaf" in any case; holding it further on is not enough. List order
  // decides between several matches, so "leaf-b.jar" wins over "Leaf-c.jar". No match gives
  // `nullopt`, not an error.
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
    // Registering the path again replaces the previous case's handler, while the release reply
    // stays in place.
    serve_pages(assets_path, {assets_named(c.names)});
    EXPECT_EQ(url_of("1.21.4"), c.url) << testing::PrintToString(c.names);
  }
}

TEST_F(LeafTest, TheAssetWalkStopsAtTheFirstMatch) {
  serve_release("ver-1.21.4");
  serve_pages(assets_path, {assets_named({"a.zip"}), assets_named({"b.zip", "leaf-1.jar"}), assets_named({"leaf-2.jar"})});
  EXPECT_EQ(url_of("1.21.4"), "https://github.com/Winds-Studio/Leaf/leaf-1.jar");
  // The match is on page two of three, so page three is never requested.
  EXPECT_EQ(server.count(assets_path), 2u);
}

TEST_F(LeafTest, AVersionWithoutAReleaseIsNotFound) {
  server.on(std::string(repository_url_path) + "/releases/tags/ver-9.9",
            ScriptedReply::json(R"({"message": "Not Found"})", 404));
  try {
    url_of("9.9");
    // Reached only when no error was thrown; an error of another type than NotFound passes the
    // handler below and fails the test too.
    FAIL() << "expected the not-found error";
  } catch (const select_server::github::NotFound& error) {
    EXPECT_THAT(error.what(), testing::HasSubstr("404"));
    EXPECT_THAT(error.what(), testing::HasSubstr("Not Found"));
  }
  EXPECT_EQ(server.count(assets_path), 0u);
}

TEST_F(LeafTest, TheTypedVersionGoesIntoThePathEscaped) {
  // A slash stays a path separator, while a blank and non-ASCII text are percent-encoded byte by
  // byte: the first character of the third case becomes %E7%89%88.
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
    // No release is scripted, so each lookup meets the server's 404; what matters is the path of
    // that last request.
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
  // Two calls on one object make two repository requests, so the first reply is not kept for the
  // second call.
  EXPECT_EQ(server.count(repository_path), 2u);
  EXPECT_TRUE(leaf.map.empty());
}

// The whole run: plugin servers, "MC 版本1.16.5+", Leaf, a version, yes. The repository
// request first meets a 403 that asks to be tried again, whose lines go to fd 2.
TEST_F(LeafTest, DownloadsTheMatchingAssetThroughTheWholeRun) {
  server.on("/get/@:Vossel-Script", ScriptedReply::text("counted"));
  const ScriptedReply repository = ScriptedReply::json(
      nlohmann::json{{"url", server.base_url() + repository_url_path}}.dump());
  ScriptedReply forbidden = ScriptedReply::json(R"({"message": "Slow down."})", 403);
  forbidden.headers.emplace_back("Retry-After", "0");
  // Replaces the fixture's handler for this path: the first request gets the 403, and later ones
  // get the repository.
  server.on_sequence(repository_path, {forbidden, repository});
  serve_pages(tags_path, {named({"ver-1.21.4", "ver-1.21.3"}), named({"ver-1.20.6"})});
  serve_release("ver-1.21.4");
  auto assets = nlohmann::json::array();
  assets.push_back({{"name", "sources-1.21.4.zip"}, {"browser_download_url", server.base_url() + "/dl/sources.zip"}});
  assets.push_back({{"name", "Leaf-1.21.4.jar"}, {"browser_download_url", server.base_url() + "/dl/leaf.jar"}});
  serve_pages(assets_path, {assets});
  server.on("/dl/leaf.jar", ScriptedReply::text("leaf jar bytes"));

  test_support::TempDir dir;
  // The final blank line of the input answers the closing prompt, which waits for Enter.
  const auto result = test_support::run_piped(
      test_support::harness_launch(dir, {{"usage_counter_base", server.base_url()},
                                         {"github_api_base", server.base_url()}}),
      "1\n1\n3\n1.21.4\ny\n\n");
  EXPECT_EQ(result.status, 0) << result.error_output;
  EXPECT_THAT(result.output, testing::HasSubstr("3,超高性能插件核心(Leaf)(1.19+)\n你的选择："));
  EXPECT_THAT(result.output, testing::HasSubstr("支持的版本(可能会加载一段时间）：\n1.21.4\n1.21.3\n1.20.6\n你的选择："));
  EXPECT_THAT(result.output, testing::HasSubstr("(y/n): 下载完成\n回车退出\n"));
  // The file is saved as server.jar whatever the asset is called.
  EXPECT_EQ(test_support::read_file(dir / "server.jar"), "leaf jar bytes");
  EXPECT_EQ(server.count("/dl/sources.zip"), 0u);
  EXPECT_THAT(result.error_output, testing::HasSubstr("GET /repos/Winds-Studio/Leaf: 403 Forbidden\n"
                                                      "Retry-After: 0, waiting before the next try\n"));
}

TEST_F(LeafTest, AVersionWithoutAReleaseEndsInTheCrashHookAfterTheYes) {
  server.on("/get/@:Vossel-Script", ScriptedReply::text("counted"));
  serve_pages(tags_path, {named({"ver-1.21.4"})});
  // 9.9 is not in the tag list either; the typed version is still looked up.
  server.on(std::string(repository_url_path) + "/releases/tags/ver-9.9",
            ScriptedReply::json(R"({"message": "Not Found"})", 404));
  test_support::TempDir dir;
  const auto result = test_support::run_piped(
      test_support::harness_launch(dir, {{"usage_counter_base", server.base_url()},
                                         {"github_api_base", server.base_url()}}),
      "1\n1\n3\n9.9\ny\n\n");
  // The exit status is 0 even after the failure, so only the printed text and the missing file
  // tell the two outcomes apart.
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.output, testing::HasSubstr("(y/n): Quarnix脚本出现异常!!!\n"));
  EXPECT_THAT(result.output, testing::Not(testing::HasSubstr("下载完成")));
  EXPECT_THAT(result.error_output, testing::HasSubstr("NotFound: GET "));
  // The body was sent with a blank after the colon and appears without it, so the message shows
  // the parsed JSON written out again.
  EXPECT_THAT(result.error_output, testing::HasSubstr(R"(404 Not Found {"message":"Not Found"})"));
  EXPECT_EQ(server.count(assets_path), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "server.jar"));
}

}  // namespace
