#pragma once
// Running a piece of a test in a forked copy of the test process, for process-wide
// settings (resource limits, signal dispositions) that must not reach the test itself.

#include <functional>

namespace test_support {

/// Runs `body` in a child made by fork and returns how the child ended: the value that
/// `body` returned as its exit status (125 when it threw), or 128 + N for an end by
/// signal N. Only the calling thread exists in the child, so servers must be idle.
int run_forked(const std::function<int()>& body);

}  // namespace test_support
