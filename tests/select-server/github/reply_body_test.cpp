#include "select-server/github/reply_body.hpp"

#include "select-server/github/errors.hpp"
#include "select-server/json_reply.hpp"

#include <gtest/gtest.h>

namespace {

using namespace select_server::github;

TEST(ReplyBody, EmptyJsonOrText) {
  EXPECT_TRUE(parse_reply_body("").is_null());
  EXPECT_EQ(parse_reply_body(R"({"a": [1, "é"]})"), nlohmann::json::parse(R"({"a": [1, "é"]})"));
  EXPECT_EQ(parse_reply_body("[]"), nlohmann::json::array());
  EXPECT_EQ(parse_reply_body("null"), nullptr);
  EXPECT_EQ(parse_reply_body("42"), 42);
  EXPECT_EQ(parse_reply_body("not found"), (nlohmann::json{{"data", "not found"}}));
  EXPECT_EQ(parse_reply_body("<html>版本</html>"), (nlohmann::json{{"data", "<html>版本</html>"}}));
  // The blank before the brace is enough to make this broken body count as text.
  EXPECT_EQ(parse_reply_body(" {broken"), (nlohmann::json{{"data", " {broken"}}));
}

TEST(ReplyBody, BrokenJsonAndBadBytesFail) {
  for (const char* body : {"{", "[1,", "{\"a\": }", "[1] x", "{\"n\": 1e99999}"}) {
    EXPECT_THROW(parse_reply_body(body), BadReply) << body;
    EXPECT_EQ(try_parse_reply_body(body), std::nullopt) << body;
  }
  EXPECT_THROW(parse_reply_body("\xff\xfe"), BadReply);
  EXPECT_THROW(parse_reply_body("{\"a\": \"\xc3\"}"), BadReply);
}

// Deep nesting would exhaust the stack when the body is copied or printed, whatever
// comes before the first bracket.
TEST(ReplyBody, DeepNestingFails) {
  const std::string deep(65000, '[');
  for (const std::string& lead : {std::string(), std::string(" \n"), std::string("\xEF\xBB\xBF")}) {
    EXPECT_THROW(parse_reply_body(lead + deep + std::string(65000, ']')), BadReply) << lead.size();
    EXPECT_THROW(parse_reply_body(lead + deep), BadReply) << lead.size();
    EXPECT_EQ(try_parse_reply_body(lead + deep), std::nullopt) << lead.size();
  }
  const std::size_t most = select_server::deepest_json_nesting;
  EXPECT_NO_THROW(parse_reply_body(std::string(most, '[') + std::string(most, ']')));
  EXPECT_THROW(parse_reply_body(std::string(most + 1, '[') + std::string(most + 1, ']')), BadReply);
  // Brackets that are no JSON, or inside a string, nest nothing.
  EXPECT_EQ(parse_reply_body("x" + std::string(1000, '[')).at("data").get<std::string>().size(), 1001u);
  EXPECT_EQ(parse_reply_body(" \n" + std::string(1000, '{')).at("data").get<std::string>().size(), 1002u);
  EXPECT_NO_THROW(parse_reply_body("{\"a\": \"" + std::string(1000, '[') + "\\\"\"}"));
}

TEST(ReplyBody, QuotesAreCutByCharacters) {
  EXPECT_EQ(quoted_body("short"), "\"short\"");
  const std::string long_text(150, 'a');
  const std::string chinese = [] {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "版";
    return text;
  }();
  const std::string quoted = quoted_body(long_text + chinese);
  // The limit counts characters, not bytes: 150 letters and 50 of the three-byte characters make
  // 200, then "…" marks the cut.
  EXPECT_EQ(quoted, "\"" + long_text + chinese.substr(0, 50 * 3) + "…\"");
  EXPECT_EQ(quoted_body("\xff"), "(a body of 1 bytes that is no UTF-8)");
}

}  // namespace
