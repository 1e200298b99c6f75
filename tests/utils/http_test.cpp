/*
 * Exercises the HTTP client over real loopback connections: streaming a body, fetching it whole,
 * dropping it, following redirects and turning bad replies into errors. A streamed reply has its
 * head ready once it is constructed and then hands the body over piece by piece, while the
 * whole-body call is held to a size limit. Well-formed replies come from a scripted HTTPS server,
 * and malformed heads come from a raw server that sends fixed bytes. A small tunnelling proxy and
 * a plain-http server, both defined here, cover proxies and changes of scheme. Failures are
 * compared by their exact message in most tests, so wording is part of what is checked.
 */
#include "utils/http.hpp"

#include "support/gzip.hpp"
#include "support/https_server.hpp"
#include "support/loopback_request.hpp"
#include "support/raw_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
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
  // The head is complete as soon as the object exists, so the announced length of 10000 can be
  // read although the body will break off.
  EXPECT_EQ(streamed.head().status, 200);
  EXPECT_EQ(streamed.head().headers.find("Content-Length"), "10000");
  std::string received;
  char buffer[4096];
  // read() returns 0 at a proper end and throws at a broken one. The 100 bytes that arrived must
  // be handed over before the exception, and leaving the loop normally means that the break went
  // unnoticed.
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
  // Port 0 in the zeroed address asks the system for a free port, which getsockname then reads
  // back. Listening starts before the worker thread, so a client may connect at once and simply
  // waits in the queue.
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
    // If no client ever connected, the worker still waits in accept. On Linux the shutdown wakes
    // it, so join() can return; the descriptor is closed only after the thread no longer uses it.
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
    // Reading one byte at a time stops exactly after the blank line. A larger read could swallow
    // the first bytes meant for the tunnel, and relay() would never pass them on.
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
      // Set before the answer goes out, so it is already true when the client has received
      // anything through the tunnel.
      tunnelled_ = true;
      // The Proxy-Agent header marks this head as the proxy's. The test looks for it in the final
      // reply to see whether the two heads were mixed.
      const std::string answer = "HTTP/1.1 200 Connection established\r\nProxy-Agent: loopback\r\n\r\n";
      (void)!write(client, answer.data(), answer.size());
      relay(client, target);
    }
    close(target);
    close(client);
  }

  // Copies whatever one end sends to the other, with 1 - i as the index of the opposite end. It
  // returns on a close, an error, a short write or five seconds of silence, and the caller closes
  // both sockets.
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
  // Written by the worker and read by the test's thread, hence atomic.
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
  // The lambda limits the environment change to this one call. The variable is removed even if the
  // call throws.
  const utils::http::Reply got = [&] {
    const ProxyFromEnvironment environment(proxy.url());
    return utils::http::get(request_to(server, "/proxied"));
  }();
  EXPECT_TRUE(proxy.tunnelled());
  EXPECT_EQ(got.status, 200);
  // "through the tunnel" has 18 characters, so this length belongs to the server's head.
  EXPECT_EQ(got.headers.find("Content-Length"), "18");
  EXPECT_EQ(got.headers.find("X-Served-By"), "loopback");
  EXPECT_FALSE(got.headers.find("Proxy-Agent"));
  EXPECT_EQ(got.body, "through the tunnel");
}

TEST(Get, FollowsThirtyRedirectsButNotThirtyOne) {
  HttpsServer server;
  // Each /hopN leads to /hopN+1, up to /hop31 with the text. Starting at /hop1 takes 30 redirects
  // and starting at /hop0 takes 31, so the two calls sit on either side of the limit.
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
  // The length is given because the data contains zero bytes. Without it the string would end at
  // the first of them, after three bytes.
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

// The cases sit on both sides of each boundary: 399 and 400, 499 and 500, 599 and 600. Codes 499
// and 599 have no standard reason, which leaves two spaces in a row in their message.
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
  // The 7-step pattern repeats after 26 bytes ('a', 'h', 'o', 'v', 'c' and so on), so a lost block
  // of a multiple of 26 bytes would not show. Adding i / 8191 shifts the pattern by one letter
  // every 8191 bytes and reveals such a loss.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 8191) % 26);
  HttpsServer server;
  server.on("/large", ScriptedReply::text(body));

  utils::http::StreamedReply streamed(request_to(server, "/large"));
  std::string received;
  std::size_t largest = 0;
  // An empty piece marks the end of the body. Each piece is copied before the next call, so the
  // test does not depend on how long the view stays valid.
  for (std::string_view piece = streamed.next(8192); !piece.empty(); piece = streamed.next(8192)) {
    largest = std::max(largest, piece.size());
    received.append(piece);
  }
  EXPECT_LE(largest, 8192u);
  // Compared inside EXPECT_TRUE so that a failure prints the two sizes instead of megabytes of
  // text.
  EXPECT_TRUE(received == body) << "received " << received.size() << " of " << body.size() << " bytes";
  EXPECT_TRUE(streamed.next(8192).empty()) << "the end stays the end";
}

// Returns the error's message for comparison with the expected text. A request that succeeds gives
// "(no failure)", which matches none of the expected messages, and exceptions of other types pass
// through.
std::string failure_of(const utils::http::Request& request) {
  try {
    utils::http::get(request);
  } catch (const utils::http::HttpError& error) {
    return error.what();
  }
  return "(no failure)";
}

// A small gzip body that decodes to one byte more than a whole body may hold.
ScriptedReply one_byte_beyond_the_default_limit() {
  ScriptedReply bomb;
  bomb.headers = {{"Content-Encoding", "gzip"}};
  // The limit applies to decoded bytes, so the reply can be small on the wire and still exceed it.
  bomb.body = test_support::gzip_of_zeros(utils::http::default_body_limit + 1);
  return bomb;
}

TEST(Get, ADecodedBodyBeyondItsLimitFailsNamingTheLimit) {
  HttpsServer server;
  server.on("/bomb", one_byte_beyond_the_default_limit());
  server.on("/thousand", ScriptedReply::text(std::string(1000, 'x')));

  EXPECT_EQ(failure_of(request_to(server, "/bomb")), "the reply body is larger than the limit of 64 MiB");
  utils::http::Request bounded = request_to(server, "/thousand");
  // The limit is inclusive: 1000 bytes fail against 999 and pass against 1000. The message names a
  // bound in bytes here and in MiB for the default.
  bounded.body_limit = 999;
  EXPECT_EQ(failure_of(bounded), "the reply body is larger than the limit of 999 bytes");
  bounded.body_limit = 1000;
  EXPECT_EQ(utils::http::get(bounded).body, std::string(1000, 'x'));
}

// The same reply that is refused as a whole body passes here, because a dropped body is not
// collected and needs no bound.
TEST(GetAndDropBody, ReadsABodyOfAnySizeToItsEnd) {
  HttpsServer server;
  server.on("/bomb", one_byte_beyond_the_default_limit());
  EXPECT_EQ(utils::http::get_and_drop_body(request_to(server, "/bomb")).status, 200);
}

TEST(StreamedReply, AHeadTooLargeSaysSo) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  const Case cases[] = {
      // Beyond libcurl's bound on one line, which it reports as "Out of memory".
      {"one_long_line", {{"X-Padding", std::string(200 * 1024, 'p')}}},
      // Lines that libcurl takes one by one, beyond our bound on the whole head.
      {"many_lines", std::vector<std::pair<std::string, std::string>>(12, {"X-Padding", std::string(30000, 'p')})},
  };
  // The second case sends 12 lines of 30000 characters, about 360000 in total. Each is far shorter
  // than the 200 KiB line of the first case, so only the sum can be what is refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsServer server;
    ScriptedReply reply = ScriptedReply::text("body");
    reply.headers = c.headers;
    server.on("/head", reply);
    EXPECT_EQ(failure_of(request_to(server, "/head")), "the reply head is too large");
  }
}

TEST(StreamedReply, TheBodyMustAddUpToItsOneValidLength) {
  struct Case {
    const char* name;
    // Inserted into the head exactly as written, so each line has to bring its own "\r\n".
    std::string length_lines;
    std::string body;
    std::optional<std::string> error;  // none: the body arrives whole
  };
  const std::string five_thousand(5000, 'j');
  // The accepted range ends at 2^63 - 1. That value passes the head check and fails later as a
  // body cut short, while 2^63 is refused with the head. Repeated lengths are compared by value,
  // so 5 and 5 agree and 5 and +6 do not.
  const Case cases[] = {
      // libcurl ignores these lengths and reads to the connection's end.
      {"beyond_signed_64_bits", "Content-Length: 9223372036854775808\r\n", five_thousand,
       "invalid reply: Content-Length 9223372036854775808 does not fit a 64-bit count"},
      {"largest_unsigned_64_bits", "Content-Length: 18446744073709551615\r\n", five_thousand,
       "invalid reply: Content-Length 18446744073709551615 does not fit a 64-bit count"},
      // libcurl reads a sign and the digits before any other character, so these too
      // are lengths it ignores.
      {"beyond_64_bits_with_a_sign", "Content-Length: +99999999999999999999\r\n", five_thousand,
       "invalid reply: Content-Length +99999999999999999999 does not fit a 64-bit count"},
      {"beyond_64_bits_then_letters", "Content-Length: 99999999999999999999abc\r\n", five_thousand,
       "invalid reply: Content-Length 99999999999999999999abc does not fit a 64-bit count"},
      // libcurl takes the last of several.
      {"two_different_lines", "Content-Length: 5\r\nContent-Length: 6\r\n", "12345",
       "invalid reply: two different Content-Length values, 5 and 6"},
      {"two_different_in_a_list", "Content-Length: 6, 5\r\n", "12345",
       "invalid reply: two different Content-Length values, 6 and 5"},
      {"two_different_one_with_a_sign", "Content-Length: 5\r\nContent-Length: +6\r\n", "12345",
       "invalid reply: two different Content-Length values, 5 and +6"},
      // A header line that merely begins like a status line starts no new head.
      {"beyond_64_bits_before_a_line_like_a_status_line",
       "Content-Length: 99999999999999999999\r\nHTTP/1.1 200 OK: x\r\n", five_thousand,
       "invalid reply: Content-Length 99999999999999999999 does not fit a 64-bit count"},
      {"two_different_around_a_line_like_a_status_line",
       "Content-Length: 5\r\nHTTP/1.1 200 OK: x\r\nContent-Length: 6\r\n", "12345",
       "invalid reply: two different Content-Length values, 5 and 6"},
      {"one_value_twice", "Content-Length: 5\r\nContent-Length: 5\r\n", "12345", std::nullopt},
      {"one_value_listed_twice", "Content-Length: 5, 5\r\n", "12345", std::nullopt},
      {"largest_signed_64_bits_cut_short", "Content-Length: 9223372036854775807\r\n", "12345",
       "the body broke off after 5 of 9223372036854775807 bytes"},
      {"cut_short", "Content-Length: 10\r\n", "12345", "the body broke off after 5 of 10 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::RawServer server(
        test_support::RawServer::Transport::tls,
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n" + c.length_lines +
            "Connection: close\r\n\r\n" + c.body);
    utils::http::Request request;
    request.url = server.base_url() + "/jar";
    request.ca_file = server.ca_file();
    // An invalid head must already fail in the constructor, so that no caller can write part of
    // such a body. The other errors appear while the body is read, and the whole-body call is
    // enough to see them.
    if (c.error && c.error->starts_with("invalid reply")) {
      try {
        utils::http::StreamedReply streamed(request);
        ADD_FAILURE() << "the head was taken";
      } catch (const utils::http::HttpError& error) {
        EXPECT_EQ(error.what(), *c.error) << "fails with the head, before any of the body is handed over";
      }
    } else if (c.error) {
      EXPECT_EQ(failure_of(request), *c.error);
    } else {
      EXPECT_EQ(utils::http::get(request).body, c.body);
    }
  }
}

// A plain-http server on 127.0.0.1 for the life of the object.
class PlainHttpServer {
 public:
  // Binding comes first so that the port is known before the thread starts. The wait makes sure
  // that the server is accepting when the constructor returns, and that the destructor's stop()
  // meets a running server.
  PlainHttpServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~PlainHttpServer() {
    // Stopping makes listen_after_bind() return in the thread. Without it the join would wait
    // forever.
    server_.stop();
    thread_.join();
  }
  httplib::Server& routes() { return server_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(Get, AnHttpsTransferStaysOnHttps) {
  // Declared before `plain`, whose handler for /up refers to it. Destruction runs in reverse, so
  // the plain server's thread has ended before this object goes away.
  HttpsServer secure;
  PlainHttpServer plain;
  plain.routes().Get("/plain", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("plain text", "text/plain");
  });
  plain.routes().Get("/up", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(secure.base_url() + "/secure");
  });
  secure.on("/secure", ScriptedReply::text("secure text"));
  secure.on("/down", ScriptedReply::redirect(plain.base_url() + "/plain"));

  EXPECT_EQ(failure_of(request_to(secure, "/down")),
            "the redirect to " + plain.base_url() + "/plain is not followed: a transfer on https stays on https");
  // Built from the HTTPS server and then given another link, so the request keeps the settings
  // needed to verify that server when /up redirects to it.
  utils::http::Request from_http = request_to(secure, "");
  from_http.url = plain.base_url() + "/plain";
  EXPECT_EQ(utils::http::get(from_http).body, "plain text") << "an http link is still fetched";
  from_http.url = plain.base_url() + "/up";
  EXPECT_EQ(utils::http::get(from_http).body, "secure text") << "and may lead to https";

  utils::http::Request https_only = request_to(secure, "/secure");
  // By default a transfer may start on http and move up to https. With this flag a plain http link
  // is refused outright, with a message that differs from the one for a redirect.
  https_only.https_only = true;
  EXPECT_EQ(utils::http::get(https_only).body, "secure text");
  https_only.url = plain.base_url() + "/plain";
  EXPECT_EQ(failure_of(https_only), plain.base_url() + "/plain is not fetched: it is not https");
}

TEST(StreamedReply, TheReadTimeOutBoundsEachWaitNotTheAverageSpeed) {
  HttpsServer server;
  // Slower than one byte a second on average, yet never silent for the time-out.
  ScriptedReply trickle = ScriptedReply::text("abcd");
  trickle.piece_size = 1;
  // Four bytes at 1.2 s each take almost five seconds, well past the two-second time-out as a
  // whole, but each single wait stays below it.
  trickle.piece_delay = std::chrono::milliseconds(1200);
  server.on("/trickle", trickle);
  ScriptedReply silent = ScriptedReply::text("late");
  silent.piece_delay = std::chrono::seconds(10);
  server.on("/silent", silent);

  // Compressed bytes are reply data too, though the gzip header alone decodes to nothing.
  ScriptedReply compressed_trickle;
  compressed_trickle.headers = {{"Content-Encoding", "gzip"}};
  compressed_trickle.body = test_support::gzip_of_zeros(4);
  compressed_trickle.piece_size = 1;
  // A gzip header is 10 bytes long, so at 150 ms per byte about 1.5 s pass before any decoded
  // output can appear. With a time-out of 1 s the request succeeds only if compressed bytes count
  // as progress.
  compressed_trickle.piece_delay = std::chrono::milliseconds(150);
  server.on("/compressed-trickle", compressed_trickle);

  utils::http::Request request = request_to(server, "/trickle");
  request.read_timeout = std::chrono::seconds(2);
  EXPECT_EQ(utils::http::get(request).body, "abcd");
  request = request_to(server, "/compressed-trickle");
  request.read_timeout = std::chrono::seconds(1);
  EXPECT_EQ(utils::http::get(request).body, std::string(4, '\0'));
  // The reply is held back for 10 s against a time-out of 1 s, so this wait does exceed the bound,
  // and the message states the bound.
  request = request_to(server, "/silent");
  request.read_timeout = std::chrono::seconds(1);
  EXPECT_EQ(failure_of(request), "no reply data came for 1 s");
}

}  // namespace
