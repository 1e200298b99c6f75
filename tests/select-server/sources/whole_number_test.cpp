#include "select-server/sources/whole_number.hpp"

#include "select-server/json_reply.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using select_server::whole_number_less;
using select_server::whole_number_text;

TEST(WholeNumber, OnlyIntegersAreWholeNumbers) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"42", "42"},
      {"0", "0"},
      {"-7", "-7"},
      {"18446744073709551615", "18446744073709551615"},
      {"-123456789012345678901234567890", "-123456789012345678901234567890"},
      {"42.0", std::nullopt},
      {"4.2e1", std::nullopt},
      {R"("42")", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[42]", std::nullopt},
  };
  for (const auto& [token, digits] : cases) EXPECT_EQ(whole_number_text(select_server::parse_json_reply(token)), digits) << token;
}

TEST(WholeNumber, OrderIsByValueWhateverTheLength) {
  const std::pair<const char*, const char*> ascending[] = {
      {"9", "10"},
      {"99", "100"},
      {"41", "42"},
      {"-10", "-9"},
      {"-1", "0"},
      {"18446744073709551615", "18446744073709551616"},
      {"-18446744073709551616", "-1"},
  };
  for (const auto& [small, large] : ascending) {
    EXPECT_TRUE(whole_number_less(small, large)) << small << " < " << large;
    EXPECT_FALSE(whole_number_less(large, small)) << large << " > " << small;
  }
  EXPECT_FALSE(whole_number_less("42", "42"));
}

}  // namespace
