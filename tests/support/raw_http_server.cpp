/*
 * Answers clients on a loopback port with one fixed byte string, after reading the request head
 * without interpreting it. The constructor binds the listener, makes a stop pipe and starts one
 * thread, which polls both and serves clients one at a time. The destructor writes to the pipe to
 * wake that thread, then joins it.
 */
#include "support/raw_http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace test_support {
namespace {

// Owns one file descriptor, with -1 for none; copying is barred because two owners would close the
// same number twice.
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

// A request head is read this far at most: the reply does not depend on it.
constexpr std::size_t longest_request_head = 64 * 1024;

void read_request_head(int connection) {
  std::string head;
  char buffer[4096];
  // The search covers all bytes so far, since the blank line may be split between two reads. The
  // size is tested before each read, so the head can reach 65535 + 4096 bytes at most.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < longest_request_head) {
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
}

void send_all(int connection, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

struct RawHttpServer::State {
  std::string reply;
  Descriptor listener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  Descriptor stop_read, stop_write;
  int port = 0;
  std::thread thread;

  void serve() {
    pollfd watched[2] = {{listener.get(), POLLIN, 0}, {stop_read.get(), POLLIN, 0}};
    while (::poll(watched, 2, -1) >= 0 && (watched[1].revents & POLLIN) == 0) {
      if ((watched[0].revents & POLLIN) == 0) continue;
      const Descriptor connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (connection.get() < 0) continue;
      read_request_head(connection.get());
      send_all(connection.get(), reply);
    }
  }
};

RawHttpServer::RawHttpServer(std::string reply) : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.reply = std::move(reply);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int stop_pipe[2] = {-1, -1};
  // Port 0 in the zeroed address lets the system choose, and getsockname reads the choice back.
  // pipe2 comes last, so a throw here leaves no raw pipe descriptors open.
  if (state.listener.get() < 0 || ::bind(state.listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(state.listener.get(), 16) != 0 ||
      ::getsockname(state.listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(stop_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot start the raw HTTP test server");
  }
  state.stop_read.reset(stop_pipe[0]);
  state.stop_write.reset(stop_pipe[1]);
  state.port = ntohs(address.sin_port);
  // Started last, because the thread reads the reply and descriptors without a lock.
  state.thread = std::thread([&state] { state.serve(); });
}

RawHttpServer::~RawHttpServer() {
  [[maybe_unused]] const auto written = ::write(state_->stop_write.get(), "x", 1);
  state_->thread.join();
}

std::string RawHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

}  // namespace test_support
