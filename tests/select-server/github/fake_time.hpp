#pragma once
// Clocks that stand still until the client sleeps, and a record of every sleep.

#include "select-server/github/timing.hpp"

#include <chrono>
#include <vector>

namespace github_test {

struct FakeTime {
  std::chrono::steady_clock::time_point monotonic{};
  std::chrono::system_clock::time_point wall{std::chrono::seconds(1'700'000'000)};
  std::vector<double> sleeps;  ///< in seconds, in order

  void advance(std::chrono::duration<double> duration) {
    monotonic += std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
    wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
  }

  select_server::github::Timing timing() {
    return {
        [this] { return monotonic; },
        [this] { return wall; },
        [this](std::chrono::duration<double> duration) {
          sleeps.push_back(duration.count());
          advance(duration);
        },
    };
  }
};

}  // namespace github_test
