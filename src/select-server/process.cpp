#include "select-server/process.hpp"

#include "utils/interrupt.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace select_server::process {
namespace {

using Clock = std::chrono::steady_clock;

// Every wait is sliced so that Ctrl+C is seen even when it lands just before a call
// that would otherwise block until the child ends.
constexpr int output_slice_ms = 50;
constexpr int reap_slice_ms = 10;
constexpr std::chrono::milliseconds grace_period{250};

std::string system_text(int error) { return std::strerror(error); }

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
  ~FileDescriptor() { close(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const noexcept { return fd_; }
  void close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Pipe {
  FileDescriptor read_end;
  FileDescriptor write_end;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw StartError("cannot make a pipe: " + system_text(errno));
  return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

[[noreturn]] void fail_to_prepare(int error) { throw StartError("cannot prepare the child process: " + system_text(error)); }

class SpawnActions {
 public:
  SpawnActions() {
    if (const int error = posix_spawn_file_actions_init(&actions_); error != 0) fail_to_prepare(error);
  }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  void redirect(int from, int to) {
    if (const int error = posix_spawn_file_actions_adddup2(&actions_, from, to); error != 0) fail_to_prepare(error);
  }
  void close_from(int lowest) {
    if (const int error = posix_spawn_file_actions_addclosefrom_np(&actions_, lowest); error != 0) fail_to_prepare(error);
  }
  const posix_spawn_file_actions_t* get() const noexcept { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() {
    if (const int error = posix_spawnattr_init(&attributes_); error != 0) fail_to_prepare(error);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  // An ignored signal stays ignored across exec; the tool ignores SIGPIPE and SIGXFSZ
  // for itself only, so the child gets their defaults back.
  void default_signals(std::initializer_list<int> signal_numbers) {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal_number : signal_numbers) sigaddset(&signals, signal_number);
    if (const int error = posix_spawnattr_setsigdefault(&attributes_, &signals); error != 0) fail_to_prepare(error);
    if (const int error = posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF); error != 0) fail_to_prepare(error);
  }
  const posix_spawnattr_t* get() const noexcept { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

Ending ending_of(int status) {
  if (WIFSIGNALED(status)) return {Ending::Kind::signalled, WTERMSIG(status)};
  return {Ending::Kind::exited, WEXITSTATUS(status)};
}

void pause_ms(int milliseconds) { ::poll(nullptr, 0, milliseconds); }

// A started child: killed and reaped when it is given up before its end, so no zombie
// outlives the runner.
class Child {
 public:
  explicit Child(pid_t pid) noexcept : pid_(pid) {}
  ~Child() {
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    reap();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  std::optional<Ending> poll_end() {
    int status = 0;
    const pid_t result = ::waitpid(pid_, &status, WNOHANG);
    if (result == 0 || (result < 0 && errno == EINTR)) return std::nullopt;
    if (result < 0) throw utils::Error("cannot wait for the child process: " + system_text(errno));
    reaped_ = true;
    return ending_of(status);
  }

  /// Waits up to the grace period for the child to end, then kills it; reaps it.
  void stop() noexcept {
    if (reaped_) return;
    const auto deadline = Clock::now() + grace_period;
    while (Clock::now() < deadline) {
      int status = 0;
      const pid_t result = ::waitpid(pid_, &status, WNOHANG);
      if (result == pid_ || (result < 0 && errno != EINTR)) {
        reaped_ = true;
        return;
      }
      pause_ms(reap_slice_ms);
    }
    ::kill(pid_, SIGKILL);
    reap();
  }

 private:
  void reap() noexcept {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }

  pid_t pid_;
  bool reaped_ = false;
};

Child spawn(const std::vector<std::string>& argv, const FileDescriptor& output) {
  if (argv.empty()) throw StartError("no program to run");
  SpawnActions actions;
  actions.redirect(output.get(), STDOUT_FILENO);
  actions.close_from(STDERR_FILENO + 1);
  SpawnAttributes attributes;
  attributes.default_signals({SIGPIPE, SIGXFSZ});

  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  pid_t pid = 0;
  if (const int error = posix_spawnp(&pid, arguments[0], actions.get(), attributes.get(), arguments.data(), environ);
      error != 0) {
    throw StartError("cannot run \"" + argv[0] + "\": " + system_text(error));
  }
  return Child(pid);
}

/// Reads `output` to its end and throws it away; false when Ctrl+C came first.
bool drain(const FileDescriptor& output) {
  char buffer[8192];
  while (!utils::interrupt::pending()) {
    pollfd entry{output.get(), POLLIN, 0};
    const int ready = ::poll(&entry, 1, output_slice_ms);
    if (ready < 0 && errno != EINTR) throw utils::Error("cannot wait for the child's output: " + system_text(errno));
    if (ready <= 0) continue;
    const ssize_t count = ::read(output.get(), buffer, sizeof buffer);
    if (count == 0) return true;
    if (count < 0 && errno != EINTR && errno != EAGAIN) {
      throw utils::Error("cannot read the child's output: " + system_text(errno));
    }
  }
  return false;
}

/// The child's ending; nothing when Ctrl+C came first.
std::optional<Ending> await_end(Child& child) {
  while (!utils::interrupt::pending()) {
    if (auto ending = child.poll_end()) return ending;
    pause_ms(reap_slice_ms);
  }
  return std::nullopt;
}

}  // namespace

Ending run(const std::vector<std::string>& argv) {
  Pipe output = make_pipe();
  Child child = spawn(argv, output.write_end);
  // Only the child may hold the write end, or the read would never see the end.
  output.write_end.close();
  if (drain(output.read_end)) {
    const auto ending = await_end(child);
    // Ctrl+C reaches the child too and may end it first; the interrupt still wins.
    if (ending && !utils::interrupt::pending()) return *ending;
  }
  child.stop();
  utils::interrupt::raise_if_pending();
  throw utils::KeyboardInterrupt();
}

}  // namespace select_server::process
