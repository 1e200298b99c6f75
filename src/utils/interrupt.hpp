#pragma once
// Ctrl+C. The signal handler only sets a flag; every blocking point of the run asks
// for it and turns it into a `KeyboardInterrupt` where the run is.

#include <chrono>

namespace utils::interrupt {

/// Installs the SIGINT handler, without SA_RESTART so that blocking reads return.
void install();

/// True when Ctrl+C has arrived and has not yet been raised.
bool pending() noexcept;

/// Raises `KeyboardInterrupt` (and clears the flag) when Ctrl+C has arrived.
void raise_if_pending();

/// Sleeps for `duration`, ending early with `KeyboardInterrupt` on Ctrl+C.
void sleep_for(std::chrono::duration<double> duration);

/// Sets the flag as the handler would; for tests.
void simulate() noexcept;

}  // namespace utils::interrupt
