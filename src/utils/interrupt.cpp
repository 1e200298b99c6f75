/*
 * A Ctrl+C handler that only sets a flag, and the calls that turn this flag into an exception in
 * the normal flow of the run. `install` has to come first; after it, code that waits must keep
 * calling `raise_if_pending`, as `sleep_for` does before each of its slices, or a Ctrl+C stays
 * unnoticed.
 */
#include "utils/interrupt.hpp"

#include "utils/errors.hpp"

#include <csignal>
#include <cerrno>
#include <ctime>

namespace utils::interrupt {
namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void on_sigint(int) { interrupted = 1; }

}  // namespace

void install() {
  struct sigaction action {};
  action.sa_handler = on_sigint;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  if (sigaction(SIGINT, &action, nullptr) != 0) {
    throw StartupError("cannot install the Ctrl+C handler");
  }
}

bool pending() noexcept { return interrupted != 0; }

void raise_if_pending() {
  if (interrupted != 0) {
    // Cleared before the throw, so one Ctrl+C raises one exception and a later wait, such as one
    // in the handling code, can run.
    interrupted = 0;
    throw KeyboardInterrupt();
  }
}

void sleep_for(std::chrono::duration<double> duration) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(duration);
  while (true) {
    raise_if_pending();
    const auto now = Clock::now();
    if (now >= end) return;
    // Short slices keep Ctrl+C prompt even when the signal lands just before the sleep.
    const auto slice = std::min<Clock::duration>(end - now, std::chrono::milliseconds(50));
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(slice).count();
    timespec request{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    nanosleep(&request, nullptr);
  }
}

void simulate() noexcept { interrupted = 1; }

}  // namespace utils::interrupt
