#pragma once
// The download progress bar: a pure formatter of one bar line, and the drawer that
// owns the clock, the redraw rule and the stream.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace utils {

/// How the filled part of the bar is drawn.
enum class BarCharacters {
  blocks,  ///< eighths of a cell, U+258F to U+2588
  digits,  ///< tenths of a cell, "1" to "9", and "#" for a full one
};

/// `value` scaled by `divisor` with the prefixes k, M, G, T, P, E, Z and Y, written
/// with two, one or no decimals ("1.00k", "10.2M", "999").
std::string format_size(double value, double divisor);

/// Seconds as "MM:SS", or "H:MM:SS" from one hour on; fractions are dropped.
std::string format_interval(double seconds);

/// One bar line. `total` 0, or a `count` beyond it, gives the line without percentage
/// and bar. Without a `rate` the average since the start is used, if any time has
/// passed. Without a `width` the bar takes 10 cells and the line is not cut; a `width`
/// of 0 leaves no room for a bar, so the line goes without one.
std::string format_meter(std::uint64_t count, std::uint64_t total, double elapsed,
                         std::optional<std::size_t> width, std::string_view description,
                         std::optional<double> rate, BarCharacters characters);

/// What the bar needs to know of the stream it draws on, fixed when a bar is made.
struct BarLayout {
  std::optional<std::size_t> width;  ///< cells of the line; none: not cut, 10-cell bar
  BarCharacters characters = BarCharacters::blocks;
};

/// Standard error's layout: its terminal width, else COLUMNS minus 1 when COLUMNS and
/// LINES are both whole numbers; block characters unless the locale's character set
/// cannot show them (the plain C/POSIX locale counts as UTF-8).
BarLayout standard_error_layout();

/// The side effects of a bar, replaceable in tests.
struct BarIo {
  BarLayout layout;
  std::function<double()> now;                  ///< seconds on a monotonic clock
  std::function<void(std::string_view)> write;  ///< one write of the stream

  /// Standard error through the colour layer, with the steady clock.
  static BarIo standard_error();
};

/// A bar of byte counts, drawn at once at 0, redrawn when at least 0.1 s have passed
/// since the last drawing and the count has grown, and drawn a last time, with the
/// average over the whole transfer and a line end, when closed.
class ProgressBar {
 public:
  ProgressBar(std::string description, std::uint64_t total, BarIo io);
  ~ProgressBar();  ///< closes, dropping any failure to write
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  /// Counts `bytes` more.
  void advance(std::uint64_t bytes);
  /// The last drawing and the line end; later calls do nothing.
  void close();

 private:
  void draw(double now, std::optional<double> rate);

  std::string description_;
  std::uint64_t total_;
  BarIo io_;
  double start_;
  std::uint64_t count_ = 0;
  std::uint64_t drawn_count_ = 0;
  double drawn_at_;
  std::size_t drawn_cells_ = 0;
  bool closed_ = false;

  // Moving averages of the bytes and seconds between drawings.
  class Average {
   public:
    void add(double sample);
    double value() const;

   private:
    double last_ = 0;
    int samples_ = 0;
  };
  Average bytes_average_;
  Average seconds_average_;
};

}  // namespace utils
