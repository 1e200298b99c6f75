#pragma once
// The system's own error types. Every error records the call stack where it was made,
// so the crash report can show it; library errors are wrapped with `rethrow_as` to keep
// the original as the cause.

#include <boost/stacktrace.hpp>

#include <exception>
#include <stdexcept>
#include <string>

namespace utils {

/// Base of every error the system raises. Its kind is the short name of its type.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message);

  /// The call stack at the point where the error was made.
  const boost::stacktrace::stacktrace& stack() const noexcept { return stack_; }

  /// The failure during whose handling this one arose, if any (not its cause).
  const std::exception_ptr& context() const noexcept { return context_; }
  void set_context(std::exception_ptr held) noexcept { context_ = std::move(held); }

 private:
  boost::stacktrace::stacktrace stack_;
  std::exception_ptr context_;
};

/// Ctrl+C, turned into an error where the run was waiting or working.
class KeyboardInterrupt : public Error {
 public:
  KeyboardInterrupt() : Error("") {}
};

/// Standard input ended before a line could be read.
class EndOfInput : public Error {
 public:
  EndOfInput() : Error("EOF when reading a line") {}
};

/// Bytes that are not valid UTF-8 where text was expected.
class DecodeError : public Error {
 public:
  using Error::Error;
};

/// A failed system call, worded as "[Errno N] reason" and, where a file is named,
/// ": 'path'" after it.
class OsError : public Error {
 public:
  explicit OsError(int error_number, const std::string& path = "");
};

/// A process-wide facility could not be readied.
class StartupError : public Error {
 public:
  using Error::Error;
};

/// Not an error: the request to end the process with `status`, thrown by `exit_()`
/// and caught only by the outermost guard. It derives from nothing that handlers of
/// ordinary errors catch.
struct ExitRequest {
  int status;
};

/// True for errors that the downloader and the configuration updater report and
/// swallow: everything but an interrupt and a request to end the process.
bool is_ordinary(const std::exception_ptr& error);

/// Short type name of an error, such as "KeyboardInterrupt" or "system_error".
std::string kind_of(const std::exception& error);

/// Throws a system error of kind `E` with `message`, carrying the exception being
/// handled as its cause. Use inside a catch block.
template <class E = Error>
[[noreturn]] void rethrow_as(const std::string& message) {
  std::throw_with_nested(E(message));
}

}  // namespace utils
