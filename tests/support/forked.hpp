#pragma once
// Running a piece of a test in a forked copy of the test process, for process-wide
// settings (resource limits, signal dispositions) that must not reach the test itself.

#include <functional>

namespace test_support {

/// Runs `body` in a child made by fork and returns how the child ended: the value that
/// `body` returned as its exit status (125 when it threw), or 128 + N for an end by
/// signal N. Only the calling thread goes on in the child, so no other thread may hold
/// a lock at the fork: servers must be idle, and AddressSanitizer's allocator, which
/// other threads may hold at any time, rules out running servers altogether.
int run_forked(const std::function<int()>& body);

}  // namespace test_support
