/*
 * Turns byte counts and times into one line of text and redraws that line in place. `format_meter`
 * builds the line from its arguments alone, while `ProgressBar` supplies the count and takes time,
 * layout and output from its `BarIo`. The constructor draws the first state, `advance` adds bytes
 * and redraws with a smoothed rate, and `close` draws the overall average and ends the line. The
 * destructor calls `close` too, so a bar left by an exception still ends its line.
 */
#include "utils/progress_bar.hpp"

#include "utils/console.hpp"
#include "utils/unicode.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace utils {
namespace {

// In seconds, like the clock in `BarIo`.
constexpr double redraw_interval = 0.1;
// The weight of the newest sample; the older average keeps the other 0.7.
constexpr double smoothing = 0.3;
constexpr std::size_t unknown_width_bar_cells = 10;

// Index 0 is the empty cell, the last one a full cell, the rest the parts in between.
constexpr std::array<std::string_view, 9> block_steps = {" ", "▏", "▎", "▍", "▌", "▋", "▊", "▉", "█"};
constexpr std::array<std::string_view, 11> digit_steps = {" ", "1", "2", "3", "4", "5", "6", "7", "8", "9", "#"};
constexpr std::string_view block_characters = "▏▎▍▌▋▊▉█";

template <std::size_t N>
std::string draw_bar(double fraction, std::size_t cells, const std::array<std::string_view, N>& steps) {
  constexpr std::size_t parts = N - 1;
  // Counts in parts of a cell. Half of 5 cells with 8 parts each is 20 parts: 2 full cells, then
  // step 4, the half block, then 2 blanks.
  const auto filled_parts = static_cast<std::size_t>(fraction * static_cast<double>(cells) * parts);
  const std::size_t full_cells = filled_parts / parts;
  std::string bar;
  for (std::size_t i = 0; i < full_cells; ++i) bar += steps[parts];
  // At fraction 1 all cells are full; without this check the unsigned `cells - full_cells - 1`
  // would wrap around.
  if (full_cells < cells) {
    bar += steps[filled_parts % parts];
    bar.append(cells - full_cells - 1, ' ');
  }
  return bar;
}

// A rate below one byte per second is turned over to stay readable: 0.5 gives "2.00s/B".
std::string format_rate(std::optional<double> rate) {
  if (!rate || *rate == 0) return "?B/s";
  const double seconds_per_byte = 1 / *rate;
  if (seconds_per_byte > 1) return format_size(seconds_per_byte, 1000) + "s/B";
  return format_size(*rate, 1000) + "B/s";
}

std::string printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::optional<std::size_t> whole_number(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  const char* end = text + std::strlen(text);
  std::size_t value = 0;
  const auto [stop, error] = std::from_chars(text, end, value);
  // Text that goes on after the digits ("80x") and values too large for the type both count as no
  // number.
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::optional<std::size_t> standard_error_width() {
  winsize size{};
  // A terminal that reports no columns says nothing about its width.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const auto columns = whole_number(std::getenv("COLUMNS"));
  const auto lines = whole_number(std::getenv("LINES"));
  if (columns && lines && *columns > 0) return *columns - 1;
  return std::nullopt;
}

// The locale name the environment selects for character handling, as setlocale would.
std::string_view character_locale_name() {
  // The first variable that is set and not empty wins, so an empty LC_ALL does not hide LANG.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

BarCharacters standard_error_characters() {
  const std::string name(character_locale_name());
  // The tool's own texts are UTF-8 whatever the locale; the plain locale is taken
  // as UTF-8 too, as current runtimes do.
  if (name == "C" || name == "POSIX") return BarCharacters::blocks;
  const locale_t locale = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return BarCharacters::blocks;  // an unknown name leaves the plain locale
  // Copied into a string because the returned text may belong to the locale, which is freed next.
  const std::string codeset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  return unicode::codeset_can_represent(codeset, block_characters) ? BarCharacters::blocks : BarCharacters::digits;
}

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string format_size(double value, double divisor) {
  constexpr const char* prefixes[] = {"", "k", "M", "G", "T", "P", "E", "Z", "Y"};
  for (const char* prefix : prefixes) {
    const double magnitude = std::fabs(value);
    // Y is the last prefix: whatever is left stays in it.
    if (magnitude < 999.5 || prefix == prefixes[std::size(prefixes) - 1]) {
      // The limits sit where rounding would add a digit: 9.995 would print as "10.00" with two
      // decimals, so it takes one. In the same way 999.5 moves on to the next prefix and gives
      // "1.00k" rather than "1000".
      const char* format = magnitude < 9.995 ? "%.2f" : magnitude < 99.95 ? "%.1f" : "%.0f";
      return printed(format, value) + prefix;
    }
    value /= divisor;
  }
  return {};
}

std::string format_interval(double seconds) {
  constexpr double largest = 1e18;  // beyond any transfer; keeps the conversion defined
  // Negative times become 0. As an example, 3725 seconds split into 1 hour, 2 minutes and 5
  // seconds: "1:02:05".
  const auto whole = static_cast<std::uint64_t>(std::clamp(seconds, 0.0, largest));
  const std::uint64_t hours = whole / 3600;
  const std::uint64_t minutes = whole / 60 % 60;
  const std::uint64_t rest = whole % 60;
  char text[48];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(hours),
                  static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(rest));
  } else {
    std::snprintf(text, sizeof text, "%02llu:%02llu", static_cast<unsigned long long>(minutes),
                  static_cast<unsigned long long>(rest));
  }
  return text;
}

std::string format_meter(std::uint64_t count, std::uint64_t total, double elapsed,
                         std::optional<std::size_t> width, std::string_view description,
                         std::optional<double> rate, BarCharacters characters) {
  // Still empty when no time has passed, as in the first drawing; the rate then shows as "?B/s"
  // and the remaining time as "?".
  if (!rate && elapsed > 0) rate = static_cast<double>(count) / elapsed;
  const bool rate_known = rate && *rate != 0;
  const std::string prefix = description.empty() ? std::string() : std::string(description) + ": ";
  const std::string count_text = format_size(static_cast<double>(count), 1024);
  const std::string elapsed_text = format_interval(elapsed);
  const std::string rate_text = format_rate(rate);

  // A compressed reply counts past its "Content-Length": the total no longer tells how far it is.
  if (total == 0 || count > total) {
    return prefix + count_text + "B [" + elapsed_text + ", " + rate_text + "]";
  }

  const double fraction = static_cast<double>(count) / static_cast<double>(total);
  const std::string remaining_text =
      rate_known ? format_interval(static_cast<double>(total - count) / *rate) : std::string("?");
  const std::string left = prefix + printed("%3.0f", fraction * 100) + "%";
  const std::string right = " " + count_text + "/" + format_size(static_cast<double>(total), 1024) + " [" +
                            elapsed_text + "<" + remaining_text + ", " + rate_text + "]";
  // An empty `width` does not equal 0, so it goes on to the bar of fixed size.
  if (width == 0) return left + right;

  // The 2 is for the "|" on each side of the bar.
  const std::size_t text_cells = unicode::east_asian_cells(left) + unicode::east_asian_cells(right) + 2;
  // Compared before subtracting because the sizes are unsigned. A line whose text already fills
  // the width still gets one bar cell, and the cut at the end brings it back to `width`.
  const std::size_t bar_cells =
      width ? std::max<std::size_t>(1, *width > text_cells ? *width - text_cells : 0) : unknown_width_bar_cells;
  const std::string bar = characters == BarCharacters::blocks ? draw_bar(fraction, bar_cells, block_steps)
                                                              : draw_bar(fraction, bar_cells, digit_steps);
  const std::string line = left + "|" + bar + "|" + right;
  return width ? unicode::cut_to_east_asian_cells(line, *width) : line;
}

BarLayout standard_error_layout() { return BarLayout{standard_error_width(), standard_error_characters()}; }

BarIo BarIo::standard_error() {
  return BarIo{standard_error_layout(), steady_seconds,
               [](std::string_view text) { console::write(console::Stream::err, text); }};
}

void ProgressBar::Average::add(double sample) {
  last_ = smoothing * sample + (1 - smoothing) * last_;
  ++samples_;
}

double ProgressBar::Average::value() const {
  // The average starts from 0, which pulls early values down; the division takes that out. After
  // one sample of 10, `last_` is 3 and 3 / (1 - 0.7) gives 10 again.
  return samples_ == 0 ? last_ : last_ / (1 - std::pow(1 - smoothing, samples_));
}

// The clock is read through the member `io_`, since the parameter has been moved from. This relies
// on the declaration order in the class: `io_`, then `start_`, then `drawn_at_`.
ProgressBar::ProgressBar(std::string description, std::uint64_t total, BarIo io)
    : description_(std::move(description)), total_(total), io_(std::move(io)), start_(io_.now()), drawn_at_(start_) {
  draw(start_, std::nullopt);
}

ProgressBar::~ProgressBar() {
  try {
    close();
  } catch (...) {
    // Already unwinding or past caring: a bar that cannot be finished is left as it stands.
  }
}

void ProgressBar::advance(std::uint64_t bytes) {
  count_ += bytes;
  if (count_ <= drawn_count_ || closed_) return;
  const double now = io_.now();
  const double since_drawn = now - drawn_at_;
  // The bytes stay in `count_` and the marks do not move, so the next drawing takes them into its
  // sample.
  if (since_drawn < redraw_interval) return;
  bytes_average_.add(static_cast<double>(count_ - drawn_count_));
  seconds_average_.add(since_drawn);
  const double seconds = seconds_average_.value();
  // Bytes and seconds are averaged apart and then divided, so a short interval does not weigh as
  // much as a long one.
  draw(now, seconds != 0 ? std::optional<double>(bytes_average_.value() / seconds) : std::nullopt);
  drawn_count_ = count_;
  drawn_at_ = now;
}

void ProgressBar::close() {
  if (closed_) return;
  // Set before the writes: if one of them throws, the destructor's call returns at once instead of
  // trying again.
  closed_ = true;
  // The last drawing shows the average over the whole transfer, not the recent speed.
  draw(io_.now(), std::nullopt);
  io_.write("\n");
}

void ProgressBar::draw(double now, std::optional<double> rate) {
  std::string line = format_meter(count_, total_, now - start_, io_.layout.width, description_, rate,
                                  io_.layout.characters);
  const std::size_t cells = unicode::east_asian_cells(line);
  std::string drawing = "\r" + line;
  // "\r" goes back without erasing, so blanks cover the tail of a longer earlier line: 57 cells
  // after 60 need 3 blanks.
  if (drawn_cells_ > cells) drawing.append(drawn_cells_ - cells, ' ');
  drawn_cells_ = cells;
  io_.write(drawing);
}

}  // namespace utils
