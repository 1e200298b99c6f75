// The four JSON version sources driven through the whole tool: menu walk, version
// screen, confirmation and download.

#include "source_test_support.hpp"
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

// Printed at the end of a download, so its absence marks a run that stopped before that point.
constexpr const char* done_line = "下载完成";

class SourcesEndToEnd : public ::testing::Test {
 protected:
  SourcesEndToEnd() {
    const std::string base = server.base_url();
    server.on("/get/@:Vossel-Script", ScriptedReply::text("counted"));
    server.on("/v2/purpur/", ScriptedReply::json(R"({"versions":["1.16.5","1.20.1"]})"));
    // Leaves API v2, as served in December 2026: the builds in no guaranteed order, and
    // the download answered with a redirect to the release file.
    server.on("/v2/projects/leaves",
              ScriptedReply::json(R"({"project_id":"leaves","project_name":"Leaves","version_groups":["1.20"],)"
                                  R"("versions":["1.20.4"]})"));
    server.on("/v2/projects/leaves/versions/1.20.4",
              ScriptedReply::json(R"({"project_id":"leaves","project_name":"Leaves","version":"1.20.4",)"
                                  R"("builds":[50,61,42]})"));
    server.on("/v2/projects/leaves/versions/1.20.6",
              ScriptedReply::json(R"({"project_id":"leaves","project_name":"Leaves","version":"1.20.6","builds":[]})"));
    server.on("/v2/projects/leaves/versions/1.20.4/builds/61/downloads/application",
              ScriptedReply::redirect(base + leaves_release_file));
    // Mohist download API, as served in December 2026: builds newest first, the file
    // answered directly with its length.
    server.on("/project/mohist/versions", ScriptedReply::json(R"([{"name":"1.20.1"},{"name":"1.16.5"}])"));
    server.on("/project/mohist/1.20.1/builds",
              ScriptedReply::json(R"([{"id":412,"file_sha256":"9f2c1e","build_date":"2026-12-20T08:14:02Z"},)"
                                  R"({"id":411,"file_sha256":"77ab03","build_date":"2026-12-02T19:40:55Z"}])"));
    server.on("/project/mohist/1.16.5/builds", ScriptedReply::json("[]"));
    server.on("/v2/project/cardboard/version",
              ScriptedReply::json("[" + select_server_test::modrinth_version(
                                            R"(["1.20.1","1.19.4"])",
                                            "[" + select_server_test::modrinth_file(base + "/cardboard-sources.jar", false) +
                                                "," + select_server_test::modrinth_file(base + "/cardboard.jar", true) +
                                                "]") +
                                  "]"));
    for (const char* jar : {"/v2/purpur/1.20.1/latest/download", "/leaves-1.18.2.jar", leaves_release_file,
                            "/project/mohist/1.20.1/builds/412/download", "/cardboard.jar"}) {
      server.on(jar, ScriptedReply::text(served_bytes(jar)));
    }
  }

  static constexpr const char* leaves_release_file = "/releases/leaves-1.20.4-61.jar";

  // The bytes include a NUL and 0xff, so a download that treats the body as text would be noticed.
  // The length is given because of the NUL. Appending the path makes the content different for
  // each jar, which proves that the right one was fetched.
  static std::string served_bytes(const std::string& path) { return std::string("PK\x03\x04\0\xff jar of ", 13) + path; }

  nlohmann::json settings() const {
    const std::string base = server.base_url();
    return {{"usage_counter_base", base}, {"purpur_api_base", base},    {"leaves_api_base", base},
            {"mohist_api_base", base},     {"modrinth_api_base", base}, {"leaves_1_18_2_url", base + "/leaves-1.18.2.jar"}};
  }

  // Walks `menu` (one answer a line), types `version`, answers `answer` and then Enter.
  test_support::Completed run(const TempDir& dir, const std::string& menu, const std::string& version,
                              const std::string& answer) {
    // The second line feed answers the closing "press Enter" prompt. Without it the run would meet
    // the end of input there.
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
      {"Leaves", "1\n1\n2\n", "1.20.4", leaves_release_file},
      {"Leaves fixed", "1\n1\n2\n", "1.18.2", "/leaves-1.18.2.jar"},
      {"Mohist", "2\n1\n3\n", "1.20.1", "/project/mohist/1.20.1/builds/412/download"},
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
  EXPECT_EQ(server.count("/v2/projects/leaves/versions/1.18.2"), 0u);
}

TEST_F(SourcesEndToEnd, TheVersionScreenShowsEachSourcesList) {
  const struct {
    std::string menu, listed;
  } cases[] = {
      {"1\n1\n1\n", "1.16.5\n1.20.1\n"},
      {"1\n1\n2\n", "1.18.2\n1.20.4\n"},
      {"2\n1\n3\n", "1.20.1\n1.16.5\n"},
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
      {"Mohist", "2\n1\n3\n", "1.16.5", "list index out of range: 'builds' is empty"},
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
      {"1\n1\n2\n", "1.20.4", "/v2/projects/leaves/versions/1.20.4"},
      {"2\n1\n3\n", "1.20.1", "/project/mohist/1.20.1/builds"},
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
