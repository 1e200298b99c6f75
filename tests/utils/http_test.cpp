#include "utils/http.hpp"

#include "support/https_server.hpp"

#include <gtest/gtest.h>

namespace {

using test_support::HttpsServer;
using test_support::ScriptedReply;

TEST(StreamedReply, HandsOverTheBytesThatArrivedBeforeTheBodyBrokeOff) {
  HttpsServer server;
  ScriptedReply reply = ScriptedReply::text(std::string(10000, 'x'));
  reply.break_after = 100;
  server.on("/broken", reply);
  utils::http::Request request;
  request.url = server.base_url() + "/broken";
  request.ca_file = server.ca_file();

  utils::http::StreamedReply streamed(request);
  EXPECT_EQ(streamed.head().status, 200);
  EXPECT_EQ(streamed.head().headers.find("Content-Length"), "10000");
  std::string received;
  char buffer[4096];
  try {
    while (const std::size_t n = streamed.read(buffer)) received.append(buffer, n);
    ADD_FAILURE() << "the broken-off body was taken as whole";
  } catch (const utils::http::HttpError& error) {
    EXPECT_NE(std::string(error.what()).find("9900 bytes remaining"), std::string::npos) << error.what();
  }
  EXPECT_EQ(received, std::string(100, 'x'));
}

}  // namespace
