#include "select-server/github/endpoint.hpp"

#include "select-server/github/errors.hpp"

#include <gtest/gtest.h>

namespace {

using select_server::github::DisallowedUrl;
using select_server::github::Endpoint;
using select_server::github::escape_path;

Endpoint github_endpoint() {
  return Endpoint("https://api.github.com", {"github.com", "uploads.github.com", "status.github.com"});
}

TEST(Endpoint, SendsPathsToTheApiHost) {
  const auto target = github_endpoint().resolve("/repos/Winds-Studio/Leaf?page=2");
  EXPECT_EQ(target.url, "https://api.github.com/repos/Winds-Studio/Leaf?page=2");
  EXPECT_EQ(target.path, "/repos/Winds-Studio/Leaf?page=2");
  EXPECT_EQ(target.path_only, "/repos/Winds-Studio/Leaf");
}

TEST(Endpoint, KeepsAbsoluteUrlsOnGithubsHosts) {
  const struct {
    const char* url;
    const char* sent;
  } cases[] = {
      {"https://api.github.com/repos/a/b/tags", "https://api.github.com/repos/a/b/tags"},
      {"https://API.GitHub.com:443/repositories/1/tags?page=2", "https://api.github.com/repositories/1/tags?page=2"},
      {"https://uploads.github.com/x", "https://uploads.github.com/x"},
      {"https://github.com/a/b", "https://github.com/a/b"},
      {"https://status.github.com", "https://status.github.com/"},
      {"https://api.github.com/x#fragment", "https://api.github.com/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(github_endpoint().resolve(c.url).url, c.sent) << c.url;
  }
}

TEST(Endpoint, RefusesEverythingElse) {
  const char* refused[] = {
      "https://evil.example/repos/a/b",
      "https://api.github.com.evil.example/x",
      "https://evilgithub.com/x",
      "http://api.github.com/x",         // no step down to plain HTTP
      "https://api.github.com:8443/x",   // the API's origin includes its port
      "https://github.com:444/x",
      "https://user:secret@api.github.com/x",
      "ftp://api.github.com/x",
      "api.github.com/x",
      "",
      "https:///x",
      "https://api.github.com:99999/x",
  };
  for (const char* url : refused) {
    EXPECT_THROW(github_endpoint().resolve(url), DisallowedUrl) << url;
  }
}

TEST(Endpoint, TheApiOriginKeepsItsOwnPort) {
  const Endpoint loopback("https://127.0.0.1:4443", {"github.com"});
  EXPECT_EQ(loopback.resolve("https://127.0.0.1:4443/repos/a").url, "https://127.0.0.1:4443/repos/a");
  EXPECT_EQ(loopback.resolve("/repos/a").url, "https://127.0.0.1:4443/repos/a");
  EXPECT_THROW(loopback.resolve("https://127.0.0.1/repos/a"), DisallowedUrl);
}

TEST(Endpoint, BaseUrlIsSchemeAndHostOnly) {
  EXPECT_NO_THROW(Endpoint("https://api.github.com/", {}));
  EXPECT_THROW(Endpoint("https://api.github.com/api/v3", {}), DisallowedUrl);
  EXPECT_THROW(Endpoint("api.github.com", {}), DisallowedUrl);
}

TEST(EscapePath, KeepsTheSafeCharactersAndTheSlash) {
  const struct {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"ver-1.21.4", "ver-1.21.4"},
      {"ver-", "ver-"},
      {"ver-1.21 4", "ver-1.21%204"},
      {"ver- 1.21", "ver-%201.21"},
      {"ver-a/b", "ver-a/b"},
      {"ver-../..", "ver-../.."},
      {"ver-~_.", "ver-~_."},
      {"ver-版本", "ver-%E7%89%88%E6%9C%AC"},
      {"ver-é", "ver-%C3%A9"},
      {"ver-?x=1#y", "ver-%3Fx%3D1%23y"},
      {"ver-%20", "ver-%2520"},
      {"ver-+:@!", "ver-%2B%3A%40%21"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_path(c.text), c.escaped) << c.text;
  }
}

}  // namespace
