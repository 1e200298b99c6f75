/*
 * Sends one fixed reply to clients on a loopback port, over plain TCP or TLS, whatever the request
 * head says. One thread polls the listener and a stop pipe, and gives each accepted client to a
 * plain or a TLS function; both supply their own read and write calls to one shared template that
 * does the exchange. Setup must finish before the thread starts, because the two share the state
 * without a lock, and the destructor wakes the thread through the pipe before joining it.
 */
#include "support/raw_server.hpp"

#include "support/https_server.hpp"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace test_support {
namespace {

// Closes its descriptor on destruction or when reset takes a new one; -1 stands for none and is
// not closed.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const noexcept { return fd_; }
  void reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

struct ContextDeleter {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct ConnectionDeleter {
  void operator()(SSL* connection) const { SSL_free(connection); }
};
using TlsContext = std::unique_ptr<SSL_CTX, ContextDeleter>;

// Loads the shared test certificate before its key, so that OpenSSL can check the key against it
// and a mismatch fails here.
TlsContext make_context() {
  TlsContext context(SSL_CTX_new(TLS_server_method()));
  const TestCertificates& certificates = TestCertificates::shared();
  if (!context ||
      SSL_CTX_use_certificate_chain_file(context.get(), certificates.certificate_file().c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), certificates.key_file().c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("the raw TLS test server cannot use its certificate");
  }
  return context;
}

// A request head is read this far at most: the reply does not depend on it.
constexpr std::size_t longest_request_head = 64 * 1024;

// Reads the request head, then sends `reply` whole; gives up quietly when the client
// goes away. `receive` and `send` move at most the bytes given and return how many,
// or 0 or less when the connection failed.
template <typename Receive, typename Send>
void answer(std::string_view reply, Receive receive, Send send) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < longest_request_head) {
    const long n = receive(buffer, sizeof buffer);
    // On a plain socket zero is the end of the stream and a negative value an error, which
    // includes the five-second receive time-out set in serve(); the client then gets no reply.
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  while (!reply.empty()) {
    const long n = send(reply.data(), reply.size());
    if (n <= 0) return;
    // Shortens only the local view; the string in State stays whole for the next client. With 10
    // bytes left and 4 sent, 6 remain.
    reply.remove_prefix(static_cast<std::size_t>(n));
  }
}

void answer_plain(int client, std::string_view reply) {
  answer(
      reply, [client](char* data, std::size_t size) { return static_cast<long>(::recv(client, data, size, 0)); },
      [client](const char* data, std::size_t size) {
        return static_cast<long>(::send(client, data, size, MSG_NOSIGNAL));
      });
}

void answer_tls(SSL_CTX* context, int client, std::string_view reply) {
  const std::unique_ptr<SSL, ConnectionDeleter> connection(SSL_new(context));
  // SSL_set_fd does not pass ownership: SSL_free leaves the socket open, and the Descriptor in
  // serve() closes it afterwards.
  SSL_set_fd(connection.get(), client);
  if (SSL_accept(connection.get()) != 1) return;
  SSL* tls = connection.get();
  answer(
      reply, [tls](char* data, std::size_t size) { return static_cast<long>(SSL_read(tls, data, static_cast<int>(size))); },
      [tls](const char* data, std::size_t size) {
        // SSL_write takes no flag like MSG_NOSIGNAL, so this path depends on the constructor
        // having SIGPIPE ignored.
        return static_cast<long>(SSL_write(tls, data, static_cast<int>(size)));
      });
  // Sends the TLS close notice, by which the client can tell a finished reply from a cut
  // connection; the peer's own notice is not awaited.
  SSL_shutdown(tls);
}

}  // namespace

struct RawServer::State {
  Transport transport;
  std::string reply;
  TlsContext context;
  Descriptor listener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  Descriptor stop_read, stop_write;
  int port = 0;
  std::thread thread;

  void serve() {
    pollfd watched[2] = {{listener.get(), POLLIN, 0}, {stop_read.get(), POLLIN, 0}};
    // The stop pipe is checked before the listener, so a pending client is not accepted once the
    // stop byte is seen.
    while (::poll(watched, 2, -1) >= 0 && (watched[1].revents & POLLIN) == 0) {
      if ((watched[0].revents & POLLIN) == 0) continue;
      const Descriptor client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (client.get() < 0) continue;
      // A client that never sends must not hold up the server's end.
      const timeval patience{5, 0};
      ::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
      if (transport == Transport::tls) {
        answer_tls(context.get(), client.get(), reply);
      } else {
        answer_plain(client.get(), reply);
      }
    }
  }
};

RawServer::RawServer(Transport transport, std::string reply) : state_(std::make_unique<State>()) {
  // A client that hangs up mid-reply must not kill the test process.
  std::signal(SIGPIPE, SIG_IGN);
  State& state = *state_;
  state.transport = transport;
  state.reply = std::move(reply);
  if (transport == Transport::tls) state.context = make_context();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int stop_pipe[2] = {-1, -1};
  if (state.listener.get() < 0 || ::bind(state.listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(state.listener.get(), 16) != 0 ||
      ::getsockname(state.listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(stop_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot start the raw test server on 127.0.0.1");
  }
  state.stop_read.reset(stop_pipe[0]);
  state.stop_write.reset(stop_pipe[1]);
  state.port = ntohs(address.sin_port);
  state.thread = std::thread([&state] { state.serve(); });
}

RawServer::~RawServer() {
  // The byte is not read by the thread, so the pipe stays readable: if a client is being served
  // now, the next poll still sees the stop.
  [[maybe_unused]] const auto written = ::write(state_->stop_write.get(), "x", 1);
  state_->thread.join();
}

std::string RawServer::base_url() const {
  const char* scheme = state_->transport == Transport::tls ? "https" : "http";
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(state_->port);
}

const std::string& RawServer::ca_file() const { return TestCertificates::shared().ca_file(); }

}  // namespace test_support
