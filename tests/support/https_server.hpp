#pragma once
// An HTTPS server on 127.0.0.1 with an ephemeral port and TLS material made at test
// time, whose replies are scripted per path.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

/// A CA and a certificate for 127.0.0.1 (and localhost) signed by it, as PEM files in
/// a temporary folder. Made once per test process and shared by every server.
class TestCertificates {
 public:
  static const TestCertificates& shared();
  const std::string& ca_file() const noexcept { return ca_file_; }
  const std::string& certificate_file() const noexcept { return certificate_file_; }
  const std::string& key_file() const noexcept { return key_file_; }

 private:
  TestCertificates();
  std::string ca_file_, certificate_file_, key_file_;
};

/// How the server answers one request.
struct ScriptedReply {
  int status = 200;
  /// Sent as given; a "Content-Length" here is sent instead of the computed one.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  /// Send the body with chunked transfer encoding and no "Content-Length".
  bool chunked = false;
  /// Send this many body bytes, then close the connection (the promised length stays
  /// that of the whole body).
  std::size_t break_after = static_cast<std::size_t>(-1);
  /// Send the body in pieces of this size, waiting `piece_delay` before each.
  std::size_t piece_size = 0;
  std::chrono::milliseconds piece_delay{0};

  static ScriptedReply text(std::string body, int status = 200);
  static ScriptedReply json(std::string body, int status = 200);
  /// A 302 with "Location: location".
  static ScriptedReply redirect(std::string location, int status = 302);
};

/// What the server received.
struct RecordedRequest {
  std::string method;
  std::string target;  ///< the raw request target: path and query as sent, undecoded
  std::string path;    ///< the raw path: the target up to "?"
  std::vector<std::pair<std::string, std::string>> headers;
  /// The value of a header, compared without regard to case; "" when absent.
  std::string header(const std::string& name) const;
};

class HttpsServer {
 public:
  using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

  /// Starts listening on 127.0.0.1 at an ephemeral port; stops on destruction.
  HttpsServer();
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  /// "https://127.0.0.1:PORT", with no trailing slash.
  std::string base_url() const;
  int port() const;
  /// The PEM file of the CA that signed the server's certificate.
  const std::string& ca_file() const;

  /// Every request whose raw path equals `path` gets `reply`. A later call replaces it.
  void on(const std::string& path, ScriptedReply reply);
  /// Successive requests of `path` get successive replies; the last one repeats.
  void on_sequence(const std::string& path, std::vector<ScriptedReply> replies);
  /// Full control over the replies of `path`.
  void on(const std::string& path, Handler handler);
  /// Paths without a script get 404 with the body "not found".

  /// Every request received so far, in order of arrival.
  std::vector<RecordedRequest> requests() const;
  /// How many requests of the raw path `path` arrived.
  std::size_t count(const std::string& path) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// A port on 127.0.0.1 where nothing listens.
int closed_port();

}  // namespace test_support
