/*
 * Passes console output through one mode per stream, chosen in start by asking whether the
 * descriptor is a terminal. write looks up that mode and either sends the text followed by a
 * colour reset, or removes the control sequences first, or, before start, sends the text as it is.
 * Output goes straight to the descriptor without a buffer, and write_all finishes partial writes
 * or throws.
 */
#include "utils/console.hpp"

#include "utils/errors.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace utils::console {
namespace {

constexpr std::string_view reset = "\x1b[0m";

enum class Mode { unstarted, pass_through, stripping };

// The only state of the layer: one mode per stream, fixed once at start.
Mode out_mode = Mode::unstarted;
Mode err_mode = Mode::unstarted;

int fd_of(Stream stream) { return stream == Stream::out ? STDOUT_FILENO : STDERR_FILENO; }
Mode mode_of(Stream stream) { return stream == Stream::out ? out_mode : err_mode; }

Mode mode_for(int fd) { return isatty(fd) == 1 ? Mode::pass_through : Mode::stripping; }

void reset_at_exit() {
  if (out_mode == Mode::pass_through) {
    // Nothing can be reported this late; a failed reset is simply not written.
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, reset.data(), reset.size());
  }
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of the control sequence that starts at `i` (which holds ESC), or 0.
std::size_t sequence_length(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size()) return 0;
  std::size_t j = i + 2;
  if (text[i + 1] == '[') {
    while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';')) ++j;
    // For "\x1b[91m" the scan stops at the "m" and the length is 5. A sequence cut off by the end
    // of the text, or with another character such as "?" inside, counts as 0 and is kept as
    // ordinary text.
    return j < text.size() && is_letter(text[j]) ? j + 1 - i : 0;
  }
  if (text[i + 1] == ']') {
    while (j < text.size() && text[j] != '\a') ++j;
    return j < text.size() ? j + 1 - i : 0;
  }
  return 0;
}

}  // namespace

void start() {
  out_mode = mode_for(STDOUT_FILENO);
  err_mode = mode_for(STDERR_FILENO);
  if (std::atexit(reset_at_exit) != 0) {
    throw StartupError("cannot arrange the final colour reset");
  }
}

bool is_terminal(Stream stream) { return mode_of(stream) == Mode::pass_through; }

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // An interrupted call has written nothing, so the same bytes are tried again. A short write
      // only advances the view.
      if (errno == EINTR) continue;
      throw Error(std::string("cannot write to the console: ") + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string strip_control_sequences(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // The marker \x01 goes only together with a complete sequence after it, so
    // "\x01\x1b[91m\x02Hi" becomes "Hi" while a lone \x01 or \x02 stays. Each call sees only its
    // own text, so a sequence has to arrive whole in one write.
    const bool marked = text[i] == '\x01' && i + 1 < text.size() && text[i + 1] == '\x1b';
    const std::size_t start = marked ? i + 1 : i;
    if (text[start] == '\x1b') {
      if (const std::size_t length = sequence_length(text, start); length > 0) {
        i = start + length;
        if (i < text.size() && text[i] == '\x02') ++i;
        continue;
      }
    }
    kept.push_back(text[i]);
    ++i;
  }
  return kept;
}

void write(Stream stream, std::string_view text) {
  const int fd = fd_of(stream);
  switch (mode_of(stream)) {
    case Mode::unstarted:
      write_all(fd, text);
      break;
    case Mode::pass_through:
      write_all(fd, text);
      write_all(fd, reset);
      break;
    case Mode::stripping:
      write_all(fd, strip_control_sequences(text));
      break;
  }
}

void print_line(std::string_view text) {
  write(Stream::out, text);
  write(Stream::out, "\n");
}

void print_error_line(std::string_view text) {
  write(Stream::err, text);
  write(Stream::err, "\n");
}

}  // namespace utils::console
