#pragma once
// In-process tests of code that reads standard input and writes standard output: both
// file descriptors are swapped for pipes while the object lives.

#include <string>
#include <string_view>

namespace test_support {

class RedirectedStandardStreams {
 public:
  /// Puts `input` on a pipe at fd 0 (closed after it, so the end of input follows) and
  /// a pipe at fd 1. `input` must fit in a pipe's buffer (64 KiB).
  explicit RedirectedStandardStreams(std::string_view input);
  ~RedirectedStandardStreams();  ///< puts the test's own fd 0 and 1 back
  RedirectedStandardStreams(const RedirectedStandardStreams&) = delete;
  RedirectedStandardStreams& operator=(const RedirectedStandardStreams&) = delete;

  /// What was written to fd 1 since the last call. Gtest's own messages would land here
  /// too, so assert after the object is gone.
  std::string take_output();

 private:
  int saved_input_ = -1, saved_output_ = -1, output_reader_ = -1;
};

}  // namespace test_support
