/*
 * Swaps file descriptors 0 and 1 for pipes while an object lives, so code under test in the same
 * process reads prepared input and its output can be collected. The constructor saves both
 * descriptors, fills the input pipe before anything reads from it and then installs the pipe ends.
 * take_output drains what has arrived so far, and the destructor flushes and puts the saved
 * descriptors back.
 */
#include "support/standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace test_support {
namespace {

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

// Pipe ends kept clear of fd 0 to 2, which the runner may have left closed.
int above_standard_streams(int fd) {
  if (fd > STDERR_FILENO) return fd;
  // Picks the lowest free number from 3 up. If fd 0 was closed, pipe2 may hand out 0 itself, and a
  // later dup2 onto 0 would overwrite that pipe end.
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) fail("fcntl");
  ::close(fd);
  return moved;
}

void put_pipe_on(int target, int pipe_end) {
  if (::dup2(pipe_end, target) < 0) fail("dup2");
  ::close(pipe_end);
}

}  // namespace

RedirectedStandardStreams::RedirectedStandardStreams(std::string_view input) {
  // Whatever the test runner has buffered belongs to the real standard output.
  std::fflush(stdout);
  // Stays -1 when the runner has fd 0 closed; the destructor then closes fd 0 again instead of
  // restoring it. The same holds for fd 1 below.
  saved_input_ = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  saved_output_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  int input_pipe[2], output_pipe[2];
  if (::pipe2(input_pipe, O_CLOEXEC) != 0 || ::pipe2(output_pipe, O_CLOEXEC) != 0) fail("pipe");
  for (int* end : {&input_pipe[0], &input_pipe[1], &output_pipe[0], &output_pipe[1]}) *end = above_standard_streams(*end);
  if (::write(input_pipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) fail("write");
  ::close(input_pipe[1]);
  ::fcntl(output_pipe[0], F_SETFL, O_NONBLOCK);
  // This end no longer blocks, so take_output returns once the pipe is empty although fd 1 still
  // holds the write end open.
  output_reader_ = output_pipe[0];
  put_pipe_on(STDIN_FILENO, input_pipe[0]);
  put_pipe_on(STDOUT_FILENO, output_pipe[1]);
}

RedirectedStandardStreams::~RedirectedStandardStreams() {
  // Text still buffered must go into the pipe before fd 1 changes back, or it would appear on the
  // real output.
  std::fflush(stdout);
  if (saved_input_ >= 0) {
    ::dup2(saved_input_, STDIN_FILENO);
    ::close(saved_input_);
  } else {
    ::close(STDIN_FILENO);
  }
  if (saved_output_ >= 0) {
    ::dup2(saved_output_, STDOUT_FILENO);
    ::close(saved_output_);
  } else {
    ::close(STDOUT_FILENO);
  }
  ::close(output_reader_);
}

std::string RedirectedStandardStreams::take_output() {
  std::string output;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(output_reader_, buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
  return output;
}

}  // namespace test_support
