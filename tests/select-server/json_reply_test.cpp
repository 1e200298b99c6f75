/*
 * Exercises parse_json_reply, which reads JSON as the nlohmann library does but also bounds the
 * nesting and the number of values, and keeps whole numbers beyond 64 bits digit for digit.
 * compact_json is the way back: texts are parsed, printed and compared with what went in. Both
 * bounds are tried from either side, with the largest accepted text beside the first refused one.
 */
#include "select-server/json_reply.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using nlohmann::json;
using namespace select_server;

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonReply, ReadsWhatTheLibraryReads) {
  // The library itself supplies the expected value. The rows include a leading byte order mark, a
  // repeated key and both ends of the 64-bit integer range.
  for (const char* text : {R"({"a": [1, -2, 3.5, "é\n", true, null], "b": {}})", "  []  ", "\xEF\xBB\xBF{\"a\": 1}",
                           R"({"a": 1, "a": 2})", "18446744073709551615", "-9223372036854775808", "1e3", "\"x\""}) {
    EXPECT_EQ(parse_json_reply(text), json::parse(text)) << text;
  }
  // The sixth text is a lone UTF-8 lead byte in quotes, so broken encoding is refused along with
  // broken syntax.
  for (const char* text : {"", "{", "[1,]", "[1] x", "nul", "\"\xC3\"", "<html>"}) {
    EXPECT_THROW(parse_json_reply(text), json::exception) << text;
  }
}

TEST(JsonReply, NestingIsBounded) {
  const std::size_t deep = 65000;
  // Neither a byte order mark nor blanks in front may hide the depth. The fifth text is never
  // closed, so it must be refused for its depth before its missing end is noticed. The last one is
  // a single level over the bound.
  const std::string too_deep[] = {
      nested_arrays(deep),
      "\xEF\xBB\xBF" + nested_arrays(deep),
      " \r\n\t" + nested_arrays(deep),
      repeated(R"({"a":)", deep) + "1" + std::string(deep, '}'),
      repeated(R"([{"a":)", deep / 2),
      nested_arrays(deepest_json_nesting + 1),
  };
  for (const auto& text : too_deep) {
    try {
      parse_json_reply(text);
      ADD_FAILURE() << "read a text of " << text.size() << " bytes";
    } catch (const JsonTooDeep& error) {
      EXPECT_STREQ(error.what(), "the JSON text nests deeper than 512 levels");
    }
  }
  // Exactly at the bound, a text is still read and can be printed again.
  const json deepest = parse_json_reply("\xEF\xBB\xBF" + nested_arrays(deepest_json_nesting));
  EXPECT_EQ(compact_json(deepest), nested_arrays(deepest_json_nesting));
}

// A few bytes of text per value, tens of bytes of memory per value: the bound on the
// body's size alone would let a small compressed reply take gigabytes.
TEST(JsonReply, TheNumberOfValuesIsBounded) {
  const struct {
    const char* name;
    std::string_view element;
  } kinds[] = {{"numbers", "0"}, {"empty_objects", "{}"}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // The list itself is one of the values.
    const auto list_of = [&](std::size_t elements) {
      return "[" + repeated(std::string(kind.element) + ",", elements - 1) + std::string(kind.element) + "]";
    };
    // Since the list counts too, 999999 elements make 1000000 values and pass, and one element
    // more is refused.
    EXPECT_EQ(parse_json_reply(list_of(most_json_values - 1)).size(), most_json_values - 1);
    try {
      parse_json_reply(list_of(most_json_values));
      ADD_FAILURE() << "read a list of " << most_json_values << " elements";
    } catch (const JsonTooLarge& error) {
      EXPECT_STREQ(error.what(), "the JSON text holds more than 1000000 values");
    }
  }
  // Members under one repeated name leave one value each, but each is parsed all the same.
  EXPECT_THROW(parse_json_reply("{" + repeated("\"a\":0,", most_json_values) + "\"a\":0}"), JsonTooLarge);
}

// Integers beyond 64 bits reach the parser's floating-point path; they keep their token.
TEST(JsonReply, WholeNumbersKeepTheDigitsAsWritten) {
  // 18446744073709551615 is the largest unsigned 64-bit value and -9223372036854775808 the
  // smallest signed one. The tokens one step beyond each fit no integer type, yet must print
  // unchanged, alone and as a member.
  for (const char* token : {"0", "42", "-7", "9223372036854775807", "-9223372036854775808", "18446744073709551615",
                            "18446744073709551616", "-9223372036854775809", "123456789012345678901234567890",
                            "-123456789012345678901234567890", "1000000000000000000000000000000000000000000000000"}) {
    const json value = parse_json_reply(token);
    EXPECT_TRUE(is_whole_number(value)) << token;
    EXPECT_EQ(json_type_name(value), "number") << token;
    EXPECT_EQ(compact_json(value), token);
    const std::string member = std::string(R"({"build":)") + token + "}";
    EXPECT_EQ(compact_json(parse_json_reply(member)), member);
  }
  // A fraction or an exponent makes a number not whole, even where its value is, as with -2.0 and
  // 1e3.
  for (const char* text : {"1.5", "-2.0", "1e3", "1E+30", "123456789012345678901234567890.0", R"("12")", "true", "null",
                           "[1]"}) {
    EXPECT_FALSE(is_whole_number(parse_json_reply(text))) << text;
  }
  // A number beyond the range of a double cannot be read at all.
  EXPECT_THROW(parse_json_reply(std::string(400, '9')), json::exception);
}

TEST(JsonReply, LongWholeNumbersCompareAndReadBackByTheirDigits) {
  const json big = parse_json_reply("123456789012345678901234567890");
  EXPECT_EQ(big, parse_json_reply("123456789012345678901234567890"));
  // Both numbers round to the same double, so only a comparison of the digits can tell them apart.
  EXPECT_NE(big, parse_json_reply("123456789012345678901234567891"));
  EXPECT_NE(big, parse_json_reply("1.2345678901234568e+29"));
  const std::string document =
      R"({"builds":[-123456789012345678901234567890,1.5,"x\u001b",{"id":98765432109876543210}],"n":null})";
  // Printing and parsing again must lose nothing, neither the long integers inside nested values
  // nor the escaped control character.
  EXPECT_EQ(parse_json_reply(compact_json(parse_json_reply(document))), parse_json_reply(document));
}

TEST(JsonReply, ValuesBeyondTheBoundAreNotWritten) {
  json value = json::array();
  // The array starts at one level and is wrapped once per round, so it ends one level over the
  // bound. It is built in memory and never meets the parser, so compact_json has to check the
  // depth itself.
  for (std::size_t level = 1; level <= deepest_json_nesting; ++level) value = json::array({std::move(value)});
  EXPECT_THROW(compact_json(value), JsonTooDeep);
}

}  // namespace
