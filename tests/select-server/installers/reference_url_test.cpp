/*
 * Checks how the Forge and NeoForge reference addresses are built from one entry of a build list.
 * Each table row pairs the JSON text of an entry with the address it must give, and check parses
 * the entry, hands it to the builder under test with a fixed Maven root, and compares the result
 * or expects JsonError.
 */
#include "select-server/installers/forge.hpp"
#include "select-server/installers/neoforge.hpp"
#include "select-server/json_request.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using select_server::JsonError;
using select_server::installers::forge_reference_url;
using select_server::installers::neoforge_reference_url;

const std::string maven = "https://maven.test";

struct Case {
  std::string entry;
  std::string url;  // empty: the entry names no reference
};

// The builder comes in as a function pointer, so both tables share these checks. The trace names
// the entry, since a failure in here would not tell which row it came from.
void check(const Case& c, std::string (*reference_url)(const std::string&, const json&)) {
  SCOPED_TRACE(c.entry);
  const json entry = json::parse(c.entry);
  if (c.url.empty()) {
    EXPECT_THROW(reference_url(maven, entry), JsonError);
  } else {
    EXPECT_EQ(reference_url(maven, entry), c.url);
  }
}

TEST(ForgeReferenceUrl, BuildsTheMavenPathFromTheBuildEntry) {
  const std::string base = maven + "/net/minecraftforge/forge/";
  // The full version is mcversion-version, plus -branch when that is a non-empty text: 1.7.10,
  // 10.13.4.1614 and branch 1.7.10 give 1.7.10-10.13.4.1614-1.7.10, used in both the folder and
  // the file name. A null, absent or empty branch adds nothing, but a number is an error. A slash
  // inside a value becomes %2F, so it cannot add a path segment.
  const Case cases[] = {
      {R"({"build":47,"mcversion":"1.20.1","version":"47.2.0","branch":null})",
       base + "1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar.sha1"},
      {R"({"build":1,"mcversion":"1.20.1","version":"47.2.0"})",
       base + "1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar.sha1"},
      {R"({"build":1,"mcversion":"1.7.10","version":"10.13.4.1614","branch":"1.7.10"})",
       base + "1.7.10-10.13.4.1614-1.7.10/forge-1.7.10-10.13.4.1614-1.7.10-installer.jar.sha1"},
      {R"({"build":1,"mcversion":"1.12.2","version":"14.23.5.2860","branch":""})",
       base + "1.12.2-14.23.5.2860/forge-1.12.2-14.23.5.2860-installer.jar.sha1"},
      {R"({"build":1,"mcversion":"1.2/../x","version":"1"})",
       base + "1.2%2F..%2Fx-1/forge-1.2%2F..%2Fx-1-installer.jar.sha1"},
      {R"({"build":1,"version":"47.2.0"})", ""},
      {R"({"build":1,"mcversion":"1.20.1"})", ""},
      {R"({"build":1,"mcversion":1.2,"version":"47.2.0"})", ""},
      {R"({"build":1,"mcversion":"","version":"47.2.0"})", ""},
      {R"({"build":1,"mcversion":"1.20.1","version":""})", ""},
      {R"({"build":1,"mcversion":"1.20.1","version":"47.2.0","branch":5})", ""},
  };
  for (const Case& c : cases) check(c, forge_reference_url);
}

TEST(NeoForgeReferenceUrl, BuildsTheMavenPathFromTheVersion) {
  const std::string forge_era = maven + "/net/neoforged/forge/1.20.1-47.1.106/forge-1.20.1-47.1.106-installer.jar.sha1";
  // For 1.20.1 a leading game version is dropped and put back once, so 47.1.106 and
  // 1.20.1-47.1.106 reach the same address. With "1.20.1-" nothing is left after the drop, which
  // is an error. Rows without rawVersion still work, while a missing version fails even when
  // rawVersion is there.
  const Case cases[] = {
      {R"({"rawVersion":"neoforge-21.1.77","mcversion":"1.21.1","version":"21.1.77"})",
       maven + "/net/neoforged/neoforge/21.1.77/neoforge-21.1.77-installer.jar.sha1"},
      {R"({"rawVersion":"1.20.1-47.1.106","mcversion":"1.20.1","version":"47.1.106"})", forge_era},
      {R"({"rawVersion":"1.20.1-forge-47.1.106","mcversion":"1.20.1","version":"1.20.1-47.1.106"})", forge_era},
      // Only 1.20.1 drops its game version; other versions go in as listed.
      {R"({"mcversion":"1.21.1","version":"1.21.1-21.1.77"})",
       maven + "/net/neoforged/neoforge/1.21.1-21.1.77/neoforge-1.21.1-21.1.77-installer.jar.sha1"},
      {R"({"mcversion":"1.20.1","version":"1.20.1-"})", ""},
      {R"({"mcversion":"1.21.1","version":""})", ""},
      {R"({"rawVersion":"neoforge-21.1.77","mcversion":"1.21.1"})", ""},
      {R"({"version":"21.1.77"})", ""},
      {R"({"mcversion":"1.21.1","version":21})", ""},
  };
  for (const Case& c : cases) check(c, neoforge_reference_url);
}

}  // namespace
