#pragma once
// The child-process runner of the installer nodes: a program found on the search path,
// run without a shell in the current folder, sharing the console's standard input and
// standard error, its standard output read and thrown away.

#include "utils/errors.hpp"

#include <string>
#include <vector>

namespace select_server::process {

/// The program could not be started: not found on the search path, not executable, or
/// the system refused to make the process.
class StartError : public utils::Error {
 public:
  using utils::Error::Error;
};

/// How a finished program ended.
struct Ending {
  enum class Kind { exited, signalled };
  Kind kind = Kind::exited;
  int number = 0;  ///< the exit status, or the number of the signal that ended it

  bool succeeded() const noexcept { return kind == Kind::exited && number == 0; }
};

/// Runs `argv` (argv[0] looked up on PATH) and waits for its end. Standard input and
/// the environment are inherited, standard error is the tool's own descriptor 2,
/// standard output is a pipe read to its end and discarded; no other descriptor of the
/// tool reaches the program. `StartError` when it cannot be started. On Ctrl+C while
/// waiting the program gets 0.25 s to end, is killed if it has not, is reaped, and
/// `KeyboardInterrupt` is raised.
Ending run(const std::vector<std::string>& argv);

}  // namespace select_server::process
