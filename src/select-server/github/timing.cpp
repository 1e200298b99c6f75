/*
 * Binds the client's time hooks to the real steady and system clocks and to the sleep of
 * `utils::interrupt`.
 */
#include "select-server/github/timing.hpp"

#include "utils/interrupt.hpp"

namespace select_server::github {

Timing Timing::real() {
  return {
      [] { return std::chrono::steady_clock::now(); },
      [] { return std::chrono::system_clock::now(); },
      [](std::chrono::duration<double> duration) { utils::interrupt::sleep_for(duration); },
  };
}

}  // namespace select_server::github
