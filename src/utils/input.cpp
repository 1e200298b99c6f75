#include "utils/input.hpp"

#include "utils/console.hpp"
#include "utils/errors.hpp"
#include "utils/interrupt.hpp"
#include "utils/unicode.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace utils {
namespace {

// A "\r" ends a line at once, so an interactive "\r" needs no look-ahead; a "\n" right
// after it belongs to the same line end and is dropped on the next read.
bool after_carriage_return = false;

// One byte from standard input, unbuffered so that a child process that inherits
// standard input later sees everything we have not read. Empty at end of input.
std::optional<char> read_byte() {
  while (true) {
    interrupt::raise_if_pending();
    // Waiting in short slices closes the gap between the flag check and a blocking read,
    // where a Ctrl+C would otherwise wait for the next key.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, 100);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    char byte = 0;
    const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    if (n == 0) return std::nullopt;
    if (errno == EINTR) {
      interrupt::raise_if_pending();
      continue;
    }
    throw Error(std::string("cannot read standard input: ") + std::strerror(errno));
  }
}

}  // namespace

std::string read_line(std::string_view prompt) {
  if (!prompt.empty()) console::write(console::Stream::out, prompt);
  interrupt::raise_if_pending();
  std::string line;
  bool read_anything = false;
  while (true) {
    const std::optional<char> byte = read_byte();
    interrupt::raise_if_pending();
    if (!byte) break;
    if (after_carriage_return) {
      after_carriage_return = false;
      if (*byte == '\n') continue;
    }
    read_anything = true;
    if (*byte == '\n') break;
    if (*byte == '\r') {
      after_carriage_return = true;
      break;
    }
    line.push_back(*byte);
  }
  if (!read_anything) throw EndOfInput();
  unicode::require_utf8(line);
  return line;
}

}  // namespace utils
