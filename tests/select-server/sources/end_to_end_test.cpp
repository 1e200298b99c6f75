// The four JSON version sources driven through the whole tool: menu walk, version
// screen, confirmation and download.

#include "support/harness.hpp"
#include "support/https_server.hpp"
#include "support/process_runner.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using test_support::HttpsServer;
using test_support::ScriptedReply;
using test_support::TempDir;

constexpr const char* done_line = "下载完成";

class SourcesEndToEnd : public ::testing::Test {
 protected:
  SourcesEndToEnd() {
    const std::string base = server.base_url();
    server.on("/get/@:Vossel-Script", ScriptedReply::text("counted"));
    server.on("/v2/purpur/", ScriptedReply::json(R"({"versions":["1.16.5","1.20.1"]})"));
    server.on("/projects/leaves/versions/", ScriptedReply::json(R"({"versions":["1.20.4"]})"));
    server.on("/projects/leaves/versions/1.20.4", ScriptedReply::json(R"({"builds":[50,42]})"));
    server.on("/projects/leaves/versions/1.20.6", ScriptedReply::json(R"({"builds":[]})"));
    server.on("/job/MohistMC/api/json", ScriptedReply::json(R"({"jobs":[{"name":"Mohist-1.20.1"}]})"));
    server.on("/job/MohistMC/job/Mohist-1.20.1/lastCompletedBuild/api/json",
              ScriptedReply::json(R"({"artifacts":[{"relativePath":"build/mohist.jar"},{"relativePath":"x.jar"}]})"));
    server.on("/job/MohistMC/job/Mohist-1.16.5/lastCompletedBuild/api/json",
              ScriptedReply::json(R"({"artifacts":[]})"));
    server.on("/v2/project/cardboard/version",
              ScriptedReply::json(R"([{"game_versions":["1.20.1","1.19.4"],"files":[{"url":")" + base +
                                  R"(/cardboard.jar"}]}])"));
    for (const char* jar : {"/v2/purpur/1.20.1/latest/download", "/leaves-1.18.2.jar",
                            "/projects/leaves/versions/1.20.4/builds/42/downloads/ghproxy",
                            "/job/MohistMC/job/Mohist-1.20.1/lastCompletedBuild/artifact/build/mohist.jar",
                            "/cardboard.jar"}) {
      server.on(jar, ScriptedReply::text(served_bytes(jar)));
    }
  }

  static std::string served_bytes(const std::string& path) { return std::string("PK\x03\x04\0\xff jar of ", 13) + path; }

  nlohmann::json settings() const {
    const std::string base = server.base_url();
    return {{"usage_counter_base", base}, {"purpur_api_base", base},    {"leaves_api_base", base},
            {"mohist_api_base", base},     {"modrinth_api_base", base}, {"leaves_1_18_2_url", base + "/leaves-1.18.2.jar"}};
  }

  // Walks `menu` (one answer a line), types `version`, answers `answer` and then Enter.
  test_support::Completed run(const TempDir& dir, const std::string& menu, const std::string& version,
                              const std::string& answer) {
    return test_support::run_piped(test_support::harness_launch(dir, settings()),
                                   menu + version + "\n" + answer + "\n\n");
  }

  HttpsServer server;
};

TEST_F(SourcesEndToEnd, EachSourceDownloadsTheChosenVersion) {
  const struct {
    const char* source;
    std::string menu, version, jar;
  } cases[] = {
      {"Purpur", "1\n1\n1\n", "1.20.1", "/v2/purpur/1.20.1/latest/download"},
      {"Leaves", "1\n1\n2\n", "1.20.4", "/projects/leaves/versions/1.20.4/builds/42/downloads/ghproxy"},
      {"Leaves fixed", "1\n1\n2\n", "1.18.2", "/leaves-1.18.2.jar"},
      {"Mohist", "2\n1\n3\n", "1.20.1", "/job/MohistMC/job/Mohist-1.20.1/lastCompletedBuild/artifact/build/mohist.jar"},
      {"CardBoard", "2\n2\n", "1.19.4", "/cardboard.jar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    TempDir dir;
    const auto result = run(dir, c.menu, c.version, "y");
    EXPECT_EQ(result.status, 0) << result.error_output;
    EXPECT_NE(result.output.find(done_line), std::string::npos) << result.output;
    EXPECT_EQ(test_support::read_file(dir / "server.jar"), served_bytes(c.jar));
  }
  EXPECT_EQ(server.count("/projects/leaves/versions/1.18.2"), 0u);
}

TEST_F(SourcesEndToEnd, TheVersionScreenShowsEachSourcesList) {
  const struct {
    std::string menu, listed;
  } cases[] = {
      {"1\n1\n1\n", "1.16.5\n1.20.1\n"},
      {"1\n1\n2\n", "1.18.2\n1.20.4\n"},
      {"2\n1\n3\n", "1.20.1\n"},
      {"2\n2\n", "1.20.1\n1.19.4\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto result = run(dir, c.menu, "1.20.1", "n");
    EXPECT_NE(result.output.find("支持的版本(可能会加载一段时间）：\n" + c.listed), std::string::npos) << result.output;
  }
}

TEST_F(SourcesEndToEnd, AVersionWithoutABuildEndsInTheCrashHookAfterTheYes) {
  const struct {
    const char* source;
    std::string menu, version, error;
  } cases[] = {
      {"Leaves", "1\n1\n2\n", "1.20.6", "list index out of range: 'builds' is empty"},
      {"Mohist", "2\n1\n3\n", "1.16.5", "list index out of range: 'artifacts' is empty"},
      {"CardBoard", "2\n2\n", "1.20.1 ", "'1.20.1 '"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    TempDir dir;
    const auto result = run(dir, c.menu, c.version, "y");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find("自动下载?"), std::string::npos);
    EXPECT_EQ(result.output.find(done_line), std::string::npos) << result.output;
    EXPECT_NE(result.error_output.find(c.error), std::string::npos) << result.error_output;
    EXPECT_FALSE(std::filesystem::exists(dir / "server.jar"));
  }
}

TEST_F(SourcesEndToEnd, NoLinkIsLookedUpWhenTheAnswerIsNo) {
  const struct {
    std::string menu, version, lookup;
  } cases[] = {
      {"1\n1\n2\n", "1.20.4", "/projects/leaves/versions/1.20.4"},
      {"2\n1\n3\n", "1.20.1", "/job/MohistMC/job/Mohist-1.20.1/lastCompletedBuild/api/json"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto result = run(dir, c.menu, c.version, "n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(server.count(c.lookup), 0u) << c.lookup;
    EXPECT_FALSE(std::filesystem::exists(dir / "server.jar"));
  }
}

}  // namespace
