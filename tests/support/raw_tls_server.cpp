/*
 * Serves a fixed reply over TLS from one background thread, so a test can feed a client bytes of
 * its own choosing. The constructor loads the certificate, opens a loopback listener and only then
 * starts the thread, which takes connections one at a time: handshake, request head, reply, close.
 * The reply and listener are set before the thread starts and are not changed while it runs, so
 * the stop flag is the only state that needs to be atomic. Destruction raises that flag, joins the
 * thread and then closes the listener.
 */
#include "support/raw_tls_server.hpp"

#include "support/https_server.hpp"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <stdexcept>
#include <thread>

namespace test_support {
namespace {

struct ContextDeleter {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct ConnectionDeleter {
  void operator()(SSL* connection) const { SSL_free(connection); }
};

std::unique_ptr<SSL_CTX, ContextDeleter> make_context() {
  std::unique_ptr<SSL_CTX, ContextDeleter> context(SSL_CTX_new(TLS_server_method()));
  const TestCertificates& certificates = TestCertificates::shared();
  if (!context ||
      SSL_CTX_use_certificate_chain_file(context.get(), certificates.certificate_file().c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), certificates.key_file().c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("the raw TLS test server cannot use its certificate");
  }
  return context;
}

}  // namespace

struct RawTlsServer::State {
  std::string reply;
  // Built while State itself is constructed, so a certificate that cannot be loaded throws before
  // a socket or thread exists.
  std::unique_ptr<SSL_CTX, ContextDeleter> context = make_context();
  int listener = -1;
  int port = 0;
  std::atomic<bool> stopping = false;
  std::thread thread;

  void serve() {
    while (!stopping) {
      pollfd entry{listener, POLLIN, 0};
      // The 20 ms limit lets the loop look at the stop flag again even when no client connects.
      if (::poll(&entry, 1, 20) <= 0) continue;
      const int client = ::accept(listener, nullptr, nullptr);
      if (client < 0) continue;
      // A client that never sends must not hold up the server's end.
      const timeval patience{5, 0};
      ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
      answer(client);
      ::close(client);
    }
  }

  void answer(int client) {
    const std::unique_ptr<SSL, ConnectionDeleter> connection(SSL_new(context.get()));
    SSL_set_fd(connection.get(), client);
    if (SSL_accept(connection.get()) != 1) return;
    std::string request;
    char buffer[4096];
    // Searches all the text gathered so far, because the blank line that ends the head may be
    // split between two reads. A request body is not waited for.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const int count = SSL_read(connection.get(), buffer, sizeof buffer);
      if (count <= 0) return;
      request.append(buffer, static_cast<std::size_t>(count));
    }
    std::size_t sent = 0;
    while (sent < reply.size()) {
      const int count = SSL_write(connection.get(), reply.data() + sent, static_cast<int>(reply.size() - sent));
      if (count <= 0) return;
      sent += static_cast<std::size_t>(count);
    }
    // Sends the TLS closing alert, so that the client can tell a finished reply from a connection
    // cut short.
    SSL_shutdown(connection.get());
  }
};

RawTlsServer::RawTlsServer(std::string reply) : state_(std::make_unique<State>()) {
  // A client that hangs up mid-reply must not kill the test process.
  std::signal(SIGPIPE, SIG_IGN);
  State& state = *state_;
  state.reply = std::move(reply);
  state.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (state.listener < 0 || ::bind(state.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state.listener, 8) != 0 ||
      ::getsockname(state.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The destructor does not run when the constructor throws, so the listener has to be closed
    // here.
    if (state.listener >= 0) ::close(state.listener);
    throw std::runtime_error("the raw TLS test server cannot listen on 127.0.0.1");
  }
  // The address was bound with port 0, which lets the system pick a free port; getsockname has
  // since put the real one into it.
  state.port = ntohs(address.sin_port);
  state.thread = std::thread([&state] { state.serve(); });
}

RawTlsServer::~RawTlsServer() {
  state_->stopping = true;
  // The thread uses the listener and the State by reference, so it must have ended before either
  // goes away.
  state_->thread.join();
  ::close(state_->listener);
}

std::string RawTlsServer::base_url() const { return "https://127.0.0.1:" + std::to_string(state_->port); }

const std::string& RawTlsServer::ca_file() const { return TestCertificates::shared().ca_file(); }

}  // namespace test_support
