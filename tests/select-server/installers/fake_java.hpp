#pragma once
// A stand-in for "java": a shell script that records how it was started, writes given
// bytes to both of its streams and ends as told.

#include "support/temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fake_java {

struct Behaviour {
  int status = 0;
  std::string standard_output;
  std::string standard_error;
  /// Shell lines run after the output and before the exit.
  std::string before_exit;
};

/// Writes the executable `bin`/java. When run it leaves in `bin`: "args" (one argument
/// a line), "cwd", "pid" and "fds" (the targets of its descriptors above 2).
inline void write(const std::filesystem::path& bin, const Behaviour& behaviour) {
  const std::string dir = bin.string();
  test_support::write_file(bin / "stdout.bin", behaviour.standard_output);
  test_support::write_file(bin / "stderr.bin", behaviour.standard_error);
  std::ostringstream script;
  script << "#!/bin/sh\n"
         << "PATH=/usr/bin:/bin\n"
         << "cd_record='" << dir << "'\n"
         << "printf '%s\\n' \"$@\" > \"$cd_record/args\"\n"
         << "pwd > \"$cd_record/cwd\"\n"
         << "echo $$ > \"$cd_record/pid\"\n"
         << ": > \"$cd_record/fds\"\n"
         << "for fd in /proc/$$/fd/*; do\n"
         << "  n=${fd##*/}\n"
         << "  [ \"$n\" -gt 2 ] && readlink \"$fd\" >> \"$cd_record/fds\" 2>/dev/null\n"
         << "done\n"
         << "cat \"$cd_record/stdout.bin\"\n"
         << "cat \"$cd_record/stderr.bin\" >&2\n"
         << behaviour.before_exit << "\n"
         << "exit " << behaviour.status << "\n";
  const auto path = bin / "java";
  test_support::write_file(path, script.str());
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

/// The lines of a record file that the script left in `bin`.
inline std::vector<std::string> record(const std::filesystem::path& bin, const std::string& name) {
  std::ifstream in(bin / name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace fake_java
