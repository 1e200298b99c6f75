#pragma once
// Runs a program on a pseudo-terminal or through pipes, types into it and reads every
// byte it writes.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct LaunchOptions {
  std::vector<std::string> argv;
  std::filesystem::path working_directory;  ///< empty: the test's own
  /// Set (or, with an empty optional, removed) in the child's environment on top of
  /// the test's own. Proxy variables are always removed.
  /// Proxy variables of the test's own environment are dropped and NO_PROXY/no_proxy
  /// name the loopback before these apply, so a test may still set them on purpose.
  std::map<std::string, std::optional<std::string>> environment;
  /// Start the program with file descriptor 0 closed, as a shell's `<&-` does.
  bool close_standard_input = false;
};

/// Whether standard error shares the terminal or goes to its own pipe.
enum class ErrorStream { terminal, pipe };

/// A program on a pseudo-terminal: its standard input and output (and, by default, its
/// standard error) are the terminal, which is also its controlling terminal, so typing
/// Ctrl+C sends it SIGINT. The terminal echoes nothing and leaves output bytes as they
/// are ("\n" stays "\n"), so `output()` is exactly what the program wrote; typed "\r"
/// arrives as "\n", and "\x04" at the start of a line is the end of input.
class PtyProcess {
 public:
  explicit PtyProcess(const LaunchOptions& options, ErrorStream error_stream = ErrorStream::terminal);
  ~PtyProcess();  ///< kills and reaps the program if it still runs
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  /// Types `text` (use "\r" or "\n" for Enter, "\x03" for Ctrl+C).
  void type(std::string_view text);
  /// Reads until `needle` has appeared in the output after `from` (a byte offset);
  /// false on time-out or when the program ended without writing it.
  bool wait_for(std::string_view needle, std::size_t from = 0,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));
  /// Waits for the program to end, reads the rest of its output and returns its exit
  /// status (128 + N for an end by signal N); -1 on time-out.
  int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));

  /// Every byte written to the terminal so far, exactly as written.
  const std::string& output() const;
  /// Every byte written to standard error so far, with `ErrorStream::pipe`.
  const std::string& error_output() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// A program whose standard input, output and error are pipes.
class PipedProcess {
 public:
  explicit PipedProcess(const LaunchOptions& options);
  ~PipedProcess();  ///< kills and reaps the program if it still runs
  PipedProcess(const PipedProcess&) = delete;
  PipedProcess& operator=(const PipedProcess&) = delete;

  void write_input(std::string_view text);
  /// Closes standard input: the program reads the end of input next.
  void close_input();
  /// Sends SIGINT, as Ctrl+C on a terminal would.
  void interrupt();
  /// Reads until `needle` has appeared on standard output after byte `from`.
  bool wait_for_output(std::string_view needle, std::size_t from = 0,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool wait_for_error(std::string_view needle, std::size_t from = 0,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  /// As `PtyProcess::wait_exit`.
  int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));

  const std::string& output() const;
  const std::string& error_output() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// Runs a program to its end with `input` (short enough for a pipe's buffer) on a pipe,
/// closed after it, and returns its exit status (-1 on time-out) and everything it wrote.
struct Completed {
  int status = -1;
  std::string output;
  std::string error_output;
};
Completed run_piped(const LaunchOptions& options, std::string_view input,
                    std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace test_support
