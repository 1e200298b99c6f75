#pragma once
// A plain-HTTP server on 127.0.0.1 that answers every request with bytes given as they
// are, for replies that no well-behaved server library sends (a status line whose
// reason phrase holds control characters or bytes that are no UTF-8).

#include <memory>
#include <string>

namespace test_support {

class RawHttpServer {
 public:
  /// Starts listening at an ephemeral port; each request gets `reply` and the
  /// connection is closed after it. Stops on destruction.
  explicit RawHttpServer(std::string reply);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  /// "http://127.0.0.1:PORT", with no trailing slash.
  std::string base_url() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace test_support
