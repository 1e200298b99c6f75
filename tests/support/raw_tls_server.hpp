#pragma once
// A TLS server on 127.0.0.1 that answers every request with bytes given exactly, for
// reply heads that a well-behaved server library refuses to send.

#include <memory>
#include <string>

namespace test_support {

class RawTlsServer {
 public:
  /// Answers each connection's first request with `reply`, then closes the connection.
  explicit RawTlsServer(std::string reply);
  ~RawTlsServer();
  RawTlsServer(const RawTlsServer&) = delete;
  RawTlsServer& operator=(const RawTlsServer&) = delete;

  /// "https://127.0.0.1:PORT", with no trailing slash.
  std::string base_url() const;
  /// The PEM file of the CA that signed the server's certificate.
  const std::string& ca_file() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace test_support
