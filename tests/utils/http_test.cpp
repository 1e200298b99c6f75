#include "utils/http.hpp"

#include "support/https_server.hpp"
#include "support/loopback_request.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using test_support::HttpsServer;
using test_support::ScriptedReply;

using test_support::request_to;

TEST(StreamedReply, HandsOverTheBytesThatArrivedBeforeTheBodyBrokeOff) {
  HttpsServer server;
  ScriptedReply reply = ScriptedReply::text(std::string(10000, 'x'));
  reply.break_after = 100;
  server.on("/broken", reply);

  utils::http::StreamedReply streamed(request_to(server, "/broken"));
  EXPECT_EQ(streamed.head().status, 200);
  EXPECT_EQ(streamed.head().headers.find("Content-Length"), "10000");
  std::string received;
  char buffer[4096];
  try {
    while (const std::size_t n = streamed.read(buffer)) received.append(buffer, n);
    ADD_FAILURE() << "the broken-off body was taken as whole";
  } catch (const utils::http::HttpError& error) {
    EXPECT_NE(std::string(error.what()).find("the body broke off after 100 of 10000 bytes"), std::string::npos) << error.what();
  }
  EXPECT_EQ(received, std::string(100, 'x'));
}

// A tunnelling proxy on 127.0.0.1 for one connection: it answers the CONNECT with a
// header of its own and then relays bytes both ways until either side closes.
class TunnelProxy {
 public:
  TunnelProxy() : listener_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    worker_ = std::thread([this] { serve(); });
  }
  ~TunnelProxy() {
    shutdown(listener_, SHUT_RDWR);
    worker_.join();
    close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  bool tunnelled() const { return tunnelled_; }

 private:
  void serve() {
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    std::string request;
    char byte = 0;
    while (request.find("\r\n\r\n") == std::string::npos && read(client, &byte, 1) == 1) request += byte;
    const auto colon = request.find(':', request.find(' '));
    const int target_port = std::atoi(request.c_str() + colon + 1);
    const int target = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(target_port));
    if (request.starts_with("CONNECT ") &&
        connect(target, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      tunnelled_ = true;
      const std::string answer = "HTTP/1.1 200 Connection established\r\nProxy-Agent: loopback\r\n\r\n";
      (void)!write(client, answer.data(), answer.size());
      relay(client, target);
    }
    close(target);
    close(client);
  }

  static void relay(int a, int b) {
    pollfd ends[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buffer[16384];
    while (poll(ends, 2, 5000) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (ends[i].revents == 0) continue;
        const ssize_t n = read(ends[i].fd, buffer, sizeof buffer);
        if (n <= 0 || write(ends[1 - i].fd, buffer, static_cast<std::size_t>(n)) != n) return;
      }
    }
  }

  int listener_;
  int port_ = 0;
  std::atomic<bool> tunnelled_ = false;
  std::thread worker_;
};

TEST(StreamedReply, ThroughAProxyTheHeadIsTheServersNotTheProxys) {
  HttpsServer server;
  ScriptedReply reply = ScriptedReply::text("through the tunnel");
  reply.headers = {{"X-Served-By", "loopback"}};
  server.on("/proxied", reply);
  TunnelProxy proxy;
  // Set only for this request, so that a failure cannot send later tests to the proxy.
  struct ProxyFromEnvironment {
    explicit ProxyFromEnvironment(const std::string& url) {
      setenv("https_proxy", url.c_str(), 1);
      unsetenv("no_proxy");
      unsetenv("NO_PROXY");
    }
    ~ProxyFromEnvironment() { unsetenv("https_proxy"); }
  };
  const utils::http::Reply got = [&] {
    const ProxyFromEnvironment environment(proxy.url());
    return utils::http::get(request_to(server, "/proxied"));
  }();
  EXPECT_TRUE(proxy.tunnelled());
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.headers.find("Content-Length"), "18");
  EXPECT_EQ(got.headers.find("X-Served-By"), "loopback");
  EXPECT_FALSE(got.headers.find("Proxy-Agent"));
  EXPECT_EQ(got.body, "through the tunnel");
}

TEST(Get, FollowsThirtyRedirectsButNotThirtyOne) {
  HttpsServer server;
  for (int hop = 0; hop < 31; ++hop) {
    server.on("/hop" + std::to_string(hop), ScriptedReply::redirect("/hop" + std::to_string(hop + 1)));
  }
  server.on("/hop31", ScriptedReply::text("arrived"));
  EXPECT_EQ(utils::http::get(request_to(server, "/hop1")).body, "arrived");
  EXPECT_THROW(utils::http::get(request_to(server, "/hop0")), utils::http::HttpError);
}

TEST(Get, UndoesTheContentEncodingAndFindsHeadersWhateverTheirCase) {
  HttpsServer server;
  ScriptedReply gzipped;
  gzipped.headers = {{"Content-Encoding", "gzip"}, {"X-Served-By", "loopback"}};
  gzipped.body = std::string(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff\x4b\x49\x4d\xce\x4f\x49\x4d\x51\x28\x49\xad\x28\x01\x00\xf4"
      "\x8d\x4c\x0d\x0c\x00\x00\x00",
      32);
  server.on("/gzip", gzipped);
  const utils::http::Reply reply = utils::http::get(request_to(server, "/gzip"));
  EXPECT_EQ(reply.body, "decoded text");
  EXPECT_EQ(reply.headers.find("x-served-by"), "loopback");
}

struct StatusCase {
  long status;
  const char* error;  // nullptr: no error
};

TEST(RaiseForStatus, FailsFrom400To599WithCodeKindReasonAndUrl) {
  const StatusCase cases[] = {
      {200, nullptr},
      {302, nullptr},
      {399, nullptr},
      {400, "400 Client Error: Bad Request for url: https://127.0.0.1/x"},
      {404, "404 Client Error: Not Found for url: https://127.0.0.1/x"},
      {499, "499 Client Error:  for url: https://127.0.0.1/x"},
      {500, "500 Server Error: Internal Server Error for url: https://127.0.0.1/x"},
      {599, "599 Server Error:  for url: https://127.0.0.1/x"},
      {600, nullptr},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.status);
    utils::http::ReplyHead head;
    head.status = c.status;
    head.reason = std::string(utils::http::standard_reason(c.status));
    head.url = "https://127.0.0.1/x";
    if (c.error == nullptr) {
      EXPECT_NO_THROW(utils::http::raise_for_status(head));
      continue;
    }
    try {
      utils::http::raise_for_status(head);
      ADD_FAILURE() << "no error";
    } catch (const utils::http::HttpStatusError& error) {
      EXPECT_STREQ(error.what(), c.error);
      EXPECT_EQ(error.status(), c.status);
    }
  }
}

TEST(StreamedReply, ALargeBodyArrivesWholeAndInOrderThroughTheBufferLimit) {
  // Several times the bytes the client holds ahead of its reader, so the transfer is
  // paused and resumed again and again; a pattern shows any lost or repeated piece.
  std::string body(3 * 1024 * 1024 + 123, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 8191) % 26);
  HttpsServer server;
  server.on("/large", ScriptedReply::text(body));

  utils::http::StreamedReply streamed(request_to(server, "/large"));
  std::string received;
  std::size_t largest = 0;
  for (std::string_view piece = streamed.next(8192); !piece.empty(); piece = streamed.next(8192)) {
    largest = std::max(largest, piece.size());
    received.append(piece);
  }
  EXPECT_LE(largest, 8192u);
  EXPECT_TRUE(received == body) << "received " << received.size() << " of " << body.size() << " bytes";
  EXPECT_TRUE(streamed.next(8192).empty()) << "the end stays the end";
}

}  // namespace
