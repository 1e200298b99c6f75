#pragma once
// A server on 127.0.0.1 that answers every request with bytes given exactly, for replies
// that no well-behaved server library sends: a reason phrase holding control characters
// or bytes that are no UTF-8, lengths that do not fit 64 bits, heads out of shape.

#include <memory>
#include <string>

namespace test_support {

class RawServer {
 public:
  enum class Transport { plain, tls };

  /// Starts listening at an ephemeral port; each connection's first request gets `reply`
  /// and the connection is closed after it. Stops on destruction. TLS uses the shared
  /// test certificates.
  RawServer(Transport transport, std::string reply);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  /// "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT", with no trailing slash.
  std::string base_url() const;
  /// The PEM file of the CA that signed the TLS certificate.
  const std::string& ca_file() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace test_support
