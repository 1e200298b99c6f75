/*
 * Checks how build versions are ranked and how one entry is picked from a parsed JSON list for a
 * given game version. The ranking tests call the comparison in both directions, which tells a
 * strict order from equality. The selection tests look at the identity of the returned element,
 * and the failure tests at the full text of the JsonError. Everything works on literals in memory,
 * with no server or process involved.
 */
#include "select-server/installers/newest_entry.hpp"
#include "select-server/json_request.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using select_server::JsonError;
using select_server::installers::build_version_less;
using select_server::installers::newest_entry;

TEST(BuildVersionOrder, RanksOlderBelowNewer) {
  const struct {
    const char *older, *newer;
  } cases[] = {
      {"47.1.12", "47.1.105"},          // runs compare by value, not as text
      {"47.1", "47.1.0"},               // a missing run ranks below 0
      {"47.1.9", "47.2"},
      {"9.9.9", "10"},
      {"21.1.0-beta", "21.1.0"},        // no suffix ranks above any suffix
      {"21.1.0-alpha", "21.1.0-beta"},  // suffixes by code point
      {"21.1.0-beta", "21.1.0-beta2"},
      {"21.1.0-Z", "21.1.0-a"},
      {"47.1.12", "1.20.1-47.1.105"},   // a leading game version is dropped
      {"1.20.1-47.1.99", "47.1.100"},
      {"47.1.x", "47.1.0"},             // a run that is not all digits ranks below digits
      {"47.1.a", "47.1.b"},
      {"", "0"},
      {"18446744073709551615", "18446744073709551616"},  // beyond 64 bits
  };
  // All cases use the game version 1.20.1, so only a leading "1.20.1-" is dropped from them.
  for (const auto& c : cases) {
    EXPECT_TRUE(build_version_less(c.older, c.newer, "1.20.1")) << c.older << " < " << c.newer;
    // The reverse must be false, or a comparison that answers true for every unequal pair would
    // pass.
    EXPECT_FALSE(build_version_less(c.newer, c.older, "1.20.1")) << c.newer << " > " << c.older;
  }
}

TEST(BuildVersionOrder, EqualVersionsRankAlike) {
  const std::pair<const char*, const char*> cases[] = {
      {"47.1.12", "47.1.12"},
      {"47.01.012", "47.1.12"},
      {"1.20.1-47.1.12", "47.1.12"},
      {"21.1.0-beta", "21.1.0-beta"},
  };
  // Two versions rank alike when neither is less than the other. Leading zeros do not count, so
  // "47.01.012" equals "47.1.12".
  for (const auto& [a, b] : cases) {
    EXPECT_FALSE(build_version_less(a, b, "1.20.1")) << a << " vs " << b;
    EXPECT_FALSE(build_version_less(b, a, "1.20.1")) << b << " vs " << a;
  }
}

TEST(BuildVersionOrder, OnlyTheEntrysOwnGameVersionIsDropped) {
  // Undropped, "1.21.1-21.1.5" splits into the number 1.21.1 and the suffix "21.1.5".
  EXPECT_TRUE(build_version_less("1.21.1-21.1.5", "21.1.4", "1.20.1"));
  // With its own game version dropped the first becomes 21.1.5, which is above 21.1.4; undropped
  // it starts with 1 and ranks below.
  EXPECT_FALSE(build_version_less("1.21.1-21.1.5", "21.1.4", "1.21.1"));
  // The game version must be followed by "-" to be dropped.
  EXPECT_TRUE(build_version_less("1.20.1.5", "47.0", "1.20.1"));
}

TEST(NewestEntry, PicksTheGreatestVersionOfTheTypedGameVersion) {
  const struct {
    const char* name;
    std::string entries;
    std::size_t expected;
  } cases[] = {
      {"oldest first", R"([{"mcversion":"1.20.1","version":"47.1.0"},{"mcversion":"1.20.1","version":"47.3.0"},
          {"mcversion":"1.20.1","version":"47.2.0"}])", 1},
      {"another game version is never taken", R"([{"mcversion":"1.20.1","version":"47.1.0"},
          {"mcversion":"1.20.2","version":"48.0.0"}])", 0},
      {"equal versions keep the first", R"([{"mcversion":"1.20.1","version":"47.1.0","build":1},
          {"mcversion":"1.20.1","version":"47.01.0","build":2}])", 0},
      {"entries without a text mcversion are passed over", R"([{"version":"99"},{"mcversion":1.2,"version":"99"},
          "1.20.1",null,{"mcversion":"1.20.1","version":"47.1.0"}])", 4},
      {"other game versions need no version", R"([{"mcversion":"1.19.4"},{"mcversion":"1.20.1","version":"47.1.0"}])",
       1},
  };
  for (const auto& c : cases) {
    // Must outlive the call, because the result is a reference into this list.
    const json entries = json::parse(c.entries);
    // Comparing addresses proves that the element itself is returned, not a copy, and tells apart
    // two entries whose versions rank alike.
    EXPECT_EQ(&newest_entry(entries, "1.20.1"), &entries.at(c.expected)) << c.name;
  }
}

// A matching entry without a text version fails the whole lookup, even when a usable one stands
// before it.
TEST(NewestEntry, FailsWithoutAUsableMatchingEntry) {
  const struct {
    std::string entries, error;
  } cases[] = {
      {"[]", "list index out of range: the list is empty"},
      {R"({"error":"not found"})", "expected a list, got object"},
      {R"([{"mcversion":"1.20.2","version":"48.0.0"}])", "no entry of the list is for the game version '1.20.1'"},
      {R"([{"mcversion":"1.20.1","version":"47.1.0"},{"mcversion":"1.20.1"}])", "missing member 'version'"},
      {R"([{"mcversion":"1.20.1","version":47}])", "expected text for 'version', got number"},
  };
  for (const auto& c : cases) {
    try {
      // The temporary list lives until the end of this statement, which is enough as the result is
      // not kept.
      newest_entry(json::parse(c.entries), "1.20.1");
      ADD_FAILURE() << "no error for " << c.entries;
    } catch (const JsonError& error) {
      // The whole message is compared. An exception of another type is not caught here and fails
      // the test.
      EXPECT_EQ(error.what(), c.error) << c.entries;
    }
  }
}

}  // namespace
