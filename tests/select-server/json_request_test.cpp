/*
 * Tests json_request and JsonApi against a local HTTPS server with scripted replies, then the
 * helpers that take values out of parsed JSON. A reply is parsed whatever its status; if its text
 * cannot be read, JsonError names the address and the status and carries the parser's exception
 * nested inside, while transport errors come through as they are. The JsonAccess tests need no
 * server, as they run the helpers on literal values and check the exact wording or the result.
 */
#include "select-server/json_request.hpp"

#include "support/https_server.hpp"
#include "utils/http.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using nlohmann::json;
using namespace select_server;
using test_support::HttpsServer;
using test_support::ScriptedReply;

TEST(JsonRequest, ParsesTheBodyWhateverTheStatus) {
  HttpsServer server;
  server.on("/gone", ScriptedReply::json(R"({"error":"gone"})", 410));
  // The 410 does not throw and leaves no trace in the result, so a caller can recognise a refusal
  // only by what the body holds.
  EXPECT_EQ(json_request(server.base_url() + "/gone", server.ca_file()), json({{"error", "gone"}}));
}

TEST(JsonRequest, GoesWithTheClientsDefaultHeaders) {
  HttpsServer server;
  server.on("/v", ScriptedReply::json("[]"));
  // JsonApi holds the base address and the CA file, so get needs just the path.
  JsonApi{server.base_url(), server.ca_file()}.get("/v");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests().front().method, "GET");
  // npos means the word does not occur, so a request sent with a browser's User-Agent would fail
  // here.
  EXPECT_EQ(server.requests().front().header("User-Agent").find("Mozilla"), std::string::npos);
}

TEST(JsonRequest, ABodyThatIsNoJsonFailsWithTheParserErrorAsItsCause) {
  HttpsServer server;
  server.on("/html", ScriptedReply::text("<html>502 Bad Gateway</html>", 502));
  const std::string url = server.base_url() + "/html";
  try {
    json_request(url, server.ca_file());
    FAIL() << "expected JsonError";
  } catch (const JsonError& error) {
    // The status in the message tells a gateway's error page from a broken reply that claims
    // success.
    EXPECT_EQ(error.what(), "the reply of " + url + " is no JSON (status 502)");
    // rethrow_if_nested throws the stored cause. If JsonError carried none, it would return
    // quietly and the expectation would fail.
    EXPECT_THROW(std::rethrow_if_nested(error), json::parse_error);
  }
}

// Printing a deep value recurses once per level, so such a reply is refused as it is read.
TEST(JsonRequest, DeepRepliesAreUnreadable) {
  HttpsServer server;
  const std::string deep = std::string(65000, '[') + std::string(65000, ']');
  server.on("/deep", ScriptedReply::json(deep));
  server.on("/marked", ScriptedReply::json("\xEF\xBB\xBF" + deep, 404));
  // The second reply adds a byte order mark and a 404; neither may change how the depth is judged.
  for (const auto& [path, status] : {std::pair{"/deep", 200}, std::pair{"/marked", 404}}) {
    const std::string url = server.base_url() + path;
    try {
      json_request(url, server.ca_file());
      ADD_FAILURE() << "read " << path;
    } catch (const JsonError& error) {
      EXPECT_EQ(error.what(), "the reply of " + url + " is no JSON (status " + std::to_string(status) + ")");
      // The brackets are balanced, so the text is valid JSON, and JsonTooDeep as the cause shows
      // that the bound refused it and not the syntax.
      EXPECT_THROW(std::rethrow_if_nested(error), JsonTooDeep);
    }
  }
}

TEST(JsonRequest, RepliesOfTooManyValuesAreUnreadable) {
  HttpsServer server;
  // A list of empty objects, well within the body limit (and, compressed, a few KiB).
  std::string many = "[";
  // The loop adds most_json_values objects and the closing line one more; with the list itself
  // that is two values over the bound.
  for (std::size_t i = 0; i < most_json_values; ++i) many += "{},";
  many += "{}]";
  server.on("/many", ScriptedReply::json(many));
  const std::string url = server.base_url() + "/many";
  try {
    json_request(url, server.ca_file());
    ADD_FAILURE() << "read the list";
  } catch (const JsonError& error) {
    EXPECT_EQ(error.what(), "the reply of " + url + " is no JSON (status 200)");
    EXPECT_THROW(std::rethrow_if_nested(error), JsonTooLarge);
  }
}

TEST(JsonRequest, WholeNumbersGoIntoTextsByTheirDigits) {
  HttpsServer server;
  server.on("/builds",
            ScriptedReply::json(R"([{"build": 123456789012345678901234567890, "id": -98765432109876543210}])"));
  const json builds = json_request(server.base_url() + "/builds", server.ca_file());
  // Had the number passed through a double, it would print as about 1.2345678901234568e+29 and no
  // longer match the listed build.
  EXPECT_EQ(plain_text(member(element(builds, 0), "build")), "123456789012345678901234567890");
  EXPECT_EQ(plain_text(member(element(builds, 0), "id")), "-98765432109876543210");
  EXPECT_EQ(plain_text(builds), R"([{"build":123456789012345678901234567890,"id":-98765432109876543210}])");
}

TEST(JsonRequest, TransportFailuresPropagate) {
  // Nothing listens on the closed port, so the connection fails before there is a reply to parse,
  // and HttpError must arrive without being turned into JsonError.
  const std::string url = "https://127.0.0.1:" + std::to_string(test_support::closed_port()) + "/";
  EXPECT_THROW(json_request(url, ""), utils::http::HttpError);
}

TEST(JsonAccess, MissingThingsAreNamed) {
  using Access = std::function<void(const json&)>;
  // Each row is a JSON text, one accessor call and the exact message. The name given to element
  // only shapes the wording: with "artifacts" the message says 'artifacts' is empty, without a
  // name it says the list is empty. An index past a non-empty list is reported with the size, so
  // index 2 in a list of one gives "2 in 'files' of 1".
  const struct {
    const char* value;
    Access access;
    std::string error;
  } cases[] = {
      {R"({"a":1})", [](const json& v) { member(v, "b"); }, "missing member 'b'"},
      {R"([1])", [](const json& v) { member(v, "b"); }, "expected an object with the member 'b', got array"},
      {R"({})", [](const json& v) { list(v, "jobs"); }, "expected a list for 'jobs', got object"},
      {R"([])", [](const json& v) { element(v, 0, "artifacts"); }, "list index out of range: 'artifacts' is empty"},
      {R"([1])", [](const json& v) { element(v, 2, "files"); }, "list index out of range: 2 in 'files' of 1"},
      {R"([])", [](const json& v) { element(v, 0); }, "list index out of range: the list is empty"},
      {R"("x")", [](const json& v) { element(v, 0, "files"); }, "expected a list for 'files', got string"},
      {R"([])", [](const json& v) { last_element(v, "builds"); }, "list index out of range: 'builds' is empty"},
      {R"(null)", [](const json& v) { last_element(v, "builds"); }, "expected a list for 'builds', got null"},
      {R"(1)", [](const json& v) { text(v, "name"); }, "expected text for 'name', got number"},
      {"123456789012345678901234567890", [](const json& v) { text(v, "name"); },
       "expected text for 'name', got number"},
      {"123456789012345678901234567890", [](const json& v) { list(v, "jobs"); },
       "expected a list for 'jobs', got number"},
      {R"(["a",2])", [](const json& v) { texts(v, "versions"); }, "expected text for 'versions', got number"},
  };
  for (const auto& c : cases) {
    try {
      // Read with parse_json_reply and not json::parse, so the thirty-digit rows take the form
      // they have in real replies; the messages must still call them a number.
      c.access(parse_json_reply(c.value));
      ADD_FAILURE() << "no error for " << c.value << ", expected " << c.error;
    } catch (const JsonError& error) {
      EXPECT_EQ(error.what(), c.error) << c.value;
    }
  }
}

TEST(JsonAccess, OnlyEmptyObjectsAndTextsWalkAsEmptyLists) {
  for (const char* value : {"[]", "{}", R"("")"}) {
    EXPECT_TRUE(walkable_list(json::parse(value), "x").empty()) << value;
  }
  EXPECT_EQ(walkable_list(json::parse("[1,2]"), "x"), json::parse("[1,2]"));
  // Zero, false and null are refused as well, so a missing or failed value is not mistaken for a
  // list with nothing in it.
  for (const char* value : {R"({"a":1})", R"("ab")", "0", "true", "false", "null"}) {
    EXPECT_THROW(walkable_list(json::parse(value), "x"), JsonError) << value;
  }
}

TEST(JsonAccess, PlainTextForm) {
  // A text comes out bare, without quotes; the other kinds come out as compact JSON, so null
  // becomes the word null.
  EXPECT_EQ(plain_text(json("a b")), "a b");
  EXPECT_EQ(plain_text(json(42)), "42");
  EXPECT_EQ(plain_text(json(nullptr)), "null");
  EXPECT_EQ(plain_text(json::parse(R"({"a":[1,true]})")), R"({"a":[1,true]})");
}

}  // namespace
