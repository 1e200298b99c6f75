#pragma once
// The clocks and the sleeper of the GitHub client, injected so that tests of its waits
// take no real time.

#include <chrono>
#include <functional>

namespace select_server::github {

struct Timing {
  /// For the spacing between requests.
  std::function<std::chrono::steady_clock::time_point()> monotonic;
  /// For rate-limit resets and "Retry-After" dates.
  std::function<std::chrono::system_clock::time_point()> wall;
  /// Blocks for the given time; Ctrl+C ends it with `KeyboardInterrupt`.
  std::function<void(std::chrono::duration<double>)> sleep;

  /// The real clocks and the interruptible sleep.
  static Timing real();
};

}  // namespace select_server::github
