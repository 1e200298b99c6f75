/*
 * Checks the ordered map from version to link: keys keep the order of insertion, and a repeated
 * key changes neither its place nor its link.
 */
#include "select-server/nodes.hpp"

#include <gtest/gtest.h>

namespace {

using select_server::MissingKey;
using select_server::VersionMap;

TEST(VersionMap, KeepsInsertionOrderAndTheFirstLink) {
  VersionMap map;
  map.insert("1.20.1", "a");
  map.insert("1.19.4", "b");
  map.insert("1.20.1", "c");
  EXPECT_EQ(map.keys(), (std::vector<std::string>{"1.20.1", "1.19.4"}));
  EXPECT_EQ(map.at("1.20.1"), "a");
}

TEST(VersionMap, MissingKeyNamesTheVersionAsTyped) {
  VersionMap map;
  map.insert("1.20.1", "a");
  try {
    // The trailing blank is neither trimmed nor hidden: lookup is exact, and the quoted error text
    // shows it.
    map.at("1.20.1 ");
    FAIL() << "expected MissingKey";
  } catch (const MissingKey& error) {
    EXPECT_STREQ(error.what(), "'1.20.1 '");
  }
}

}  // namespace
