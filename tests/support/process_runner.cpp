#include "support/process_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  void reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  UniqueFd read_end, write_end;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe");
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// ---- what the child gets ------------------------------------------------------------

bool is_proxy_variable(std::string_view name) {
  static constexpr std::string_view proxies[] = {"http_proxy", "https_proxy", "HTTP_PROXY",
                                                 "HTTPS_PROXY", "ALL_PROXY",  "all_proxy"};
  return std::find(std::begin(proxies), std::end(proxies), name) != std::end(proxies);
}

std::map<std::string, std::string> child_environment(const LaunchOptions& options) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string name(text.substr(0, equals));
    if (!is_proxy_variable(name)) variables[name] = std::string(text.substr(equals + 1));
  }
  // Requests to the loopback servers must never go through a proxy.
  variables["NO_PROXY"] = variables["no_proxy"] = "127.0.0.1,localhost";
  for (const auto& [name, value] : options.environment) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  return variables;
}

std::string find_program(const std::string& name, const std::map<std::string, std::string>& environment) {
  if (name.find('/') != std::string::npos) return name;
  const auto path = environment.find("PATH");
  std::string_view directories = path == environment.end() ? "/usr/bin:/bin" : path->second;
  while (true) {
    const auto colon = directories.find(':');
    const std::filesystem::path candidate = std::filesystem::path(directories.substr(0, colon)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (colon == std::string_view::npos) return name;
    directories.remove_prefix(colon + 1);
  }
}

// Everything the child needs, made before fork: after fork only async-signal-safe calls
// are allowed, since the test process runs other threads (the HTTPS servers).
struct ChildImage {
  std::string program;
  std::vector<std::string> argv_text, environment_text;
  std::vector<char*> argv, envp;
  std::string working_directory;
  bool close_standard_input = false;

  explicit ChildImage(const LaunchOptions& options) {
    if (options.argv.empty()) throw std::invalid_argument("LaunchOptions.argv is empty");
    const auto environment = child_environment(options);
    program = find_program(options.argv.front(), environment);
    argv_text = options.argv;
    for (const auto& [name, value] : environment) environment_text.push_back(name + "=" + value);
    for (auto& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);
    for (auto& text : environment_text) envp.push_back(text.data());
    envp.push_back(nullptr);
    working_directory = options.working_directory.string();
    close_standard_input = options.close_standard_input;
  }

  // In the child: a clean signal state (the test runner may ignore or block some), the
  // working folder, then the program. Never returns.
  [[noreturn]] void exec() const {
    for (const int signal_number : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGCHLD, SIGTSTP}) {
      std::signal(signal_number, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Only the three standard streams pass on, whatever else the test process holds open.
    ::close_range(3, ~0U, 0);
    if (close_standard_input) ::close(STDIN_FILENO);
    if (!working_directory.empty() && ::chdir(working_directory.c_str()) != 0) _exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
};

void ignore_broken_pipes() {
  // Writing to a program that has ended must fail the write, not kill the test.
  std::signal(SIGPIPE, SIG_IGN);
}

// A terminal that passes bytes through as they are written and echoes nothing, so the
// output seen is exactly what the program wrote; lines, Ctrl+C and Ctrl+D work as usual.
termios plain_terminal() {
  termios settings{};
  settings.c_iflag = ICRNL | IUTF8;
  settings.c_oflag = 0;
  settings.c_cflag = CS8 | CREAD;
  settings.c_lflag = ISIG | ICANON | IEXTEN;
  settings.c_cc[VINTR] = 0x03;
  settings.c_cc[VQUIT] = 0x1c;
  settings.c_cc[VERASE] = 0x7f;
  settings.c_cc[VKILL] = 0x15;
  settings.c_cc[VEOF] = 0x04;
  settings.c_cc[VSUSP] = 0x1a;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  cfsetispeed(&settings, B38400);
  cfsetospeed(&settings, B38400);
  return settings;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd writable{fd, POLLOUT, 0};
        if (::poll(&writable, 1, 20'000) <= 0) fail("the program does not read its input");
        continue;
      }
      if (errno == EPIPE || errno == EIO) return;  // the program has stopped reading
      fail("write to the program");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

int exit_status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

// ---- a running child and the streams it writes --------------------------------------

struct Channel {
  UniqueFd fd;
  std::string data;
};

class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { kill_and_reap(); }

  void started(pid_t pid) {
    pid_ = pid;
    // A pidfd lets one poll wait for both output and the end of the program.
    pidfd_ = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  }

  Channel out, err;

  bool reaped() const noexcept { return status_.has_value(); }
  int status() const noexcept { return status_.value_or(-1); }
  pid_t pid() const noexcept { return pid_; }

  // Reads what is there until `done()` holds or the deadline passes; true when it holds.
  template <class Done>
  bool pump_until(Done done, Clock::time_point deadline) {
    while (true) {
      try_reap();
      if (done()) return true;
      if (!out.fd && !err.fd && reaped()) return false;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      poll_once(left);
    }
  }

  void kill_and_reap() noexcept {
    if (pid_ <= 0 || reaped()) return;
    // The child leads its own process group, which also holds anything it started.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int wait_status = 0;
    while (::waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {
    }
    status_ = exit_status_of(wait_status);
  }

 private:
  void try_reap() {
    if (pid_ <= 0 || reaped()) return;
    int wait_status = 0;
    if (::waitpid(pid_, &wait_status, WNOHANG) == pid_) status_ = exit_status_of(wait_status);
  }

  void poll_once(std::chrono::milliseconds left) {
    std::vector<pollfd> watched;
    for (const Channel* channel : {&out, &err}) {
      if (channel->fd) watched.push_back({channel->fd.get(), POLLIN, 0});
    }
    const bool watch_exit = pidfd_ && !reaped();
    if (watch_exit) watched.push_back({pidfd_.get(), POLLIN, 0});
    // Without a pidfd the end of the program is noticed on the next round.
    const bool can_sleep = watch_exit || reaped();
    const auto timeout = can_sleep ? left : std::min(left, std::chrono::milliseconds(20));
    if (::poll(watched.data(), watched.size(), static_cast<int>(timeout.count())) < 0 && errno != EINTR) {
      fail("poll");
    }
    for (Channel* channel : {&out, &err}) {
      if (channel->fd) read_some(*channel);
    }
  }

  static void read_some(Channel& channel) {
    char buffer[65536];
    const ssize_t n = ::read(channel.fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      channel.data.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      // End of the stream; a terminal whose other side has closed reports EIO.
      channel.fd.reset();
    }
  }

  pid_t pid_ = -1;
  UniqueFd pidfd_;
  std::optional<int> status_;
};

void make_non_blocking(const UniqueFd& fd) {
  if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK) != 0) fail("fcntl");
}

Clock::time_point deadline_after(std::chrono::milliseconds timeout) { return Clock::now() + timeout; }

bool wait_for_text(Child& child, const Channel& channel, std::string_view needle, std::size_t from,
                   std::chrono::milliseconds timeout) {
  return child.pump_until(
      [&] { return channel.data.size() >= from && channel.data.find(needle, from) != std::string::npos; },
      deadline_after(timeout));
}

int wait_for_exit(Child& child, std::chrono::milliseconds timeout) {
  const auto deadline = deadline_after(timeout);
  if (!child.pump_until([&] { return child.reaped(); }, deadline)) return -1;
  // Read what is still buffered; something the program started may hold the streams
  // open, so this is bounded by the same deadline.
  child.pump_until([&] { return !child.out.fd && !child.err.fd; }, deadline);
  return child.status();
}

}  // namespace

// ---- PtyProcess ---------------------------------------------------------------------

struct PtyProcess::State {
  Child child;
  UniqueFd terminal;  // the parent's side; out.fd reads from a duplicate of it
};

PtyProcess::PtyProcess(const LaunchOptions& options, ErrorStream error_stream)
    : state_(std::make_unique<State>()) {
  ignore_broken_pipes();
  const ChildImage image(options);
  std::optional<Pipe> error_pipe;
  if (error_stream == ErrorStream::pipe) error_pipe = make_pipe();
  termios settings = plain_terminal();
  winsize size{24, 80, 0, 0};
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, &settings, &size);
  if (pid < 0) fail("forkpty");
  if (pid == 0) {
    // forkpty made a new session with the terminal as its controlling terminal.
    if (error_pipe) ::dup2(error_pipe->write_end.get(), STDERR_FILENO);
    image.exec();
  }
  state_->child.started(pid);
  state_->terminal = UniqueFd(master);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  state_->child.out.fd = UniqueFd(::fcntl(master, F_DUPFD_CLOEXEC, 0));
  if (!state_->child.out.fd) fail("dup");
  make_non_blocking(state_->child.out.fd);
  if (error_pipe) {
    error_pipe->write_end.reset();
    state_->child.err.fd = std::move(error_pipe->read_end);
    make_non_blocking(state_->child.err.fd);
  }
}

PtyProcess::~PtyProcess() = default;

void PtyProcess::type(std::string_view text) { write_all(state_->terminal.get(), text); }

bool PtyProcess::wait_for(std::string_view needle, std::size_t from, std::chrono::milliseconds timeout) {
  return wait_for_text(state_->child, state_->child.out, needle, from, timeout);
}

int PtyProcess::wait_exit(std::chrono::milliseconds timeout) { return wait_for_exit(state_->child, timeout); }

const std::string& PtyProcess::output() const { return state_->child.out.data; }

const std::string& PtyProcess::error_output() const { return state_->child.err.data; }

// ---- PipedProcess -------------------------------------------------------------------

struct PipedProcess::State {
  Child child;
  UniqueFd input;
};

PipedProcess::PipedProcess(const LaunchOptions& options) : state_(std::make_unique<State>()) {
  ignore_broken_pipes();
  const ChildImage image(options);
  Pipe input = make_pipe(), output = make_pipe(), error = make_pipe();
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    // Its own session: no controlling terminal, and a process group to kill as one.
    ::setsid();
    ::dup2(input.read_end.get(), STDIN_FILENO);
    ::dup2(output.write_end.get(), STDOUT_FILENO);
    ::dup2(error.write_end.get(), STDERR_FILENO);
    image.exec();
  }
  state_->child.started(pid);
  state_->input = std::move(input.write_end);
  state_->child.out.fd = std::move(output.read_end);
  state_->child.err.fd = std::move(error.read_end);
  make_non_blocking(state_->child.out.fd);
  make_non_blocking(state_->child.err.fd);
}

PipedProcess::~PipedProcess() = default;

void PipedProcess::write_input(std::string_view text) {
  if (state_->input) write_all(state_->input.get(), text);
}

void PipedProcess::close_input() { state_->input.reset(); }

void PipedProcess::interrupt() {
  if (!state_->child.reaped()) ::kill(state_->child.pid(), SIGINT);
}

bool PipedProcess::wait_for_output(std::string_view needle, std::size_t from, std::chrono::milliseconds timeout) {
  return wait_for_text(state_->child, state_->child.out, needle, from, timeout);
}

bool PipedProcess::wait_for_error(std::string_view needle, std::size_t from, std::chrono::milliseconds timeout) {
  return wait_for_text(state_->child, state_->child.err, needle, from, timeout);
}

int PipedProcess::wait_exit(std::chrono::milliseconds timeout) { return wait_for_exit(state_->child, timeout); }

const std::string& PipedProcess::output() const { return state_->child.out.data; }

const std::string& PipedProcess::error_output() const { return state_->child.err.data; }

Completed run_piped(const LaunchOptions& options, std::string_view input, std::chrono::milliseconds timeout) {
  PipedProcess process(options);
  // Test inputs are short: they fit in the pipe, so writing them first cannot block.
  process.write_input(input);
  process.close_input();
  Completed completed;
  completed.status = process.wait_exit(timeout);
  completed.output = process.output();
  completed.error_output = process.error_output();
  return completed;
}

}  // namespace test_support
