/*
 * Tests the runner that starts the java installer and waits for it, using real child processes.
 * fake_java writes a script named java into a temporary folder that ProcessRun makes the whole
 * PATH; the script prints, exits or signals itself as told and records what it was given, for the
 * tests to read back. The interrupt tests add a thread that sends SIGINT once the child has
 * recorded its pid. PATH, signal dispositions and the standard streams belong to the whole
 * process, so guards and TearDown put them back.
 */
#include "select-server/process.hpp"

#include "select-server/installers/fake_java.hpp"
#include "support/temp_dir.hpp"
#include "utils/interrupt.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using select_server::process::Ending;
using select_server::process::StartError;
using test_support::TempDir;

const std::vector<std::string> installer_command = {"java", "-jar", "forge-installer.jar", "--installServer"};

// PATH names only the test's own folder for the fixture's lifetime.
class ScopedPath {
 public:
  explicit ScopedPath(const fs::path& dir) {
    if (const char* old = std::getenv("PATH")) saved_ = old;
    // With no other folder on PATH, a java installed on the machine cannot be started in place of
    // the fake one.
    setenv("PATH", dir.c_str(), 1);
  }
  ~ScopedPath() { setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

// Points descriptor `fd` of this process at `file` until destroyed.
class StreamCapture {
 public:
  // The duplicate is taken before the switch, so the original stream outlives the dup2 and can be
  // put back.
  StreamCapture(int fd, const fs::path& file) : fd_(fd), saved_(::dup(fd)) {
    // Text still waiting in stdio's buffers would otherwise be written after the switch and land
    // in the capture file.
    std::fflush(nullptr);
    const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(target, fd_);
    ::close(target);
  }
  ~StreamCapture() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }

 private:
  int fd_;
  int saved_;
};

class ProcessRun : public ::testing::Test {
 protected:
  TempDir bin;
  TempDir captures;
  // Declared after bin, so the folder exists when PATH is set to it, and PATH is restored before
  // the folder is removed.
  ScopedPath path{bin.path()};

  struct Captured {
    Ending ending;
    std::string output;
    std::string error_output;
  };

  Captured run_captured(const std::vector<std::string>& argv) {
    Ending ending;
    {
      // Both guards end with this inner block, so the files are read once the streams are back,
      // and a failing expectation prints to the real output.
      StreamCapture out(STDOUT_FILENO, captures / "out");
      StreamCapture err(STDERR_FILENO, captures / "err");
      ending = select_server::process::run(argv);
    }
    return {ending, test_support::read_file(captures / "out"), test_support::read_file(captures / "err")};
  }
};

TEST_F(ProcessRun, TellsExitStatusFromSignal) {
  struct Case {
    int status;
    std::string before_exit;
    Ending::Kind kind;
    int number;
    bool succeeded;
  };
  // In the script $$ is the shell's own pid, so the kill rows end it by signal before it reaches
  // exit 0. number then holds the signal and not a status, and succeeded is true just for a plain
  // exit with 0.
  const Case cases[] = {
      {0, "", Ending::Kind::exited, 0, true},
      {1, "", Ending::Kind::exited, 1, false},
      {42, "", Ending::Kind::exited, 42, false},
      {0, "kill -TERM $$", Ending::Kind::signalled, SIGTERM, false},
      {0, "kill -KILL $$", Ending::Kind::signalled, SIGKILL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before_exit + " / exit " + std::to_string(c.status));
    fake_java::write(bin.path(),
                     {.status = c.status, .standard_output = "", .standard_error = "", .before_exit = c.before_exit});
    const Ending ending = select_server::process::run(installer_command);
    EXPECT_EQ(ending.kind, c.kind);
    EXPECT_EQ(ending.number, c.number);
    EXPECT_EQ(ending.succeeded(), c.succeeded);
  }
}

TEST_F(ProcessRun, StartsJavaFromPathWithItsArgumentsVerbatimInTheCurrentFolder) {
  fake_java::write(bin.path(), {});
  // One argument holds blanks, quotes, a command substitution and a wildcard. A runner that went
  // through a shell would split, expand or run it, and the recorded list would differ from argv.
  const std::vector<std::string> argv = {"java", "-jar", "a b;$(touch x)'\"*", "--installServer"};
  select_server::process::run(argv);
  EXPECT_EQ(fake_java::record(bin.path(), "args"), (std::vector<std::string>{argv.begin() + 1, argv.end()}));
  EXPECT_EQ(fake_java::record(bin.path(), "cwd"), std::vector<std::string>{fs::current_path().string()});
}

TEST_F(ProcessRun, DiscardsStandardOutputAndPassesStandardErrorByteForByte) {
  // More than a pipe holds, so the child blocks unless its output is read to the end.
  const std::string lots(1 << 20, 'o');
  // The length is given because the text holds a zero byte: built from a plain C string, it would
  // stop after 14 of its 36 bytes.
  const std::string error_bytes("\x1b[31mred\x1b[0m\r\n\0tail without line end", 36);
  fake_java::write(bin.path(),
                   {.status = 3, .standard_output = lots, .standard_error = error_bytes, .before_exit = ""});
  const Captured captured = run_captured(installer_command);
  // Status 3 shows that the script got past its megabyte of output and ended by itself, neither
  // blocked nor killed by a closed pipe.
  EXPECT_EQ(captured.ending.number, 3);
  EXPECT_EQ(captured.output, "");
  EXPECT_EQ(captured.error_output, error_bytes);
}

TEST_F(ProcessRun, HandsTheChildNoDescriptorBeyondTheStandardThree) {
  fake_java::write(bin.path(), {});
  // Opened the careless way: only the runner can keep it from the child.
  const int stray = ::open((bin / "args").c_str(), O_RDONLY | O_CREAT, 0600);
  ASSERT_GE(stray, 0);
  // A descriptor opened without O_CLOEXEC survives exec, so a runner that did nothing about it
  // would let the script find bin/args among its open files.
  select_server::process::run(installer_command);
  ::close(stray);
  // The shell keeps its own script open; nothing else may be there.
  for (const std::string& target : fake_java::record(bin.path(), "fds")) {
    EXPECT_EQ(target, (bin / "java").string());
  }
}

// Sets a signal's disposition for the life of the object.
class ScopedSignal {
 public:
  // std::signal returns the handler it replaces, which is the one the destructor puts back.
  ScopedSignal(int signal_number, void (*handler)(int))
      : signal_number_(signal_number), saved_(std::signal(signal_number, handler)) {}
  ~ScopedSignal() { std::signal(signal_number_, saved_); }
  // A copy would restore the old disposition a second time, possibly over one set in between.
  ScopedSignal(const ScopedSignal&) = delete;
  ScopedSignal& operator=(const ScopedSignal&) = delete;

 private:
  int signal_number_;
  void (*saved_)(int);
};

TEST_F(ProcessRun, GivesTheChildTheDefaultsOfTheSignalsTheToolIgnores) {
  // Ignored as the library's readying ignores them; ignored signals stay so across exec.
  const ScopedSignal pipe(SIGPIPE, SIG_IGN);
  const ScopedSignal file_size(SIGXFSZ, SIG_IGN);
  // The script saves its own SigIgn line from /proc, a hexadecimal mask of the signals it ignores.
  // This ties the test to Linux.
  fake_java::write(bin.path(), {.status = 0,
                                .standard_output = "",
                                .standard_error = "",
                                .before_exit = "grep SigIgn /proc/$$/status > \"$cd_record/ignored\""});
  select_server::process::run(installer_command);
  const auto lines = fake_java::record(bin.path(), "ignored");
  ASSERT_EQ(lines.size(), 1u);
  // Skips the label and the blanks, none of which is a hex digit, and reads the rest in base 16.
  const unsigned long long ignored = std::stoull(lines[0].substr(lines[0].find_first_not_of("SigIgn:\t ")), nullptr, 16);
  for (const int signal_number : {SIGPIPE, SIGXFSZ}) {
    // Signal n is bit n - 1 of the mask. SIGPIPE is 13 on Linux, so its bit is 0x1000.
    EXPECT_EQ(ignored & (1ULL << (signal_number - 1)), 0u) << "signal " << signal_number << " stays ignored";
  }
}

TEST_F(ProcessRun, FailsToStartWithoutAnExecutableJava) {
  struct Case {
    bool file_present;
    std::string message;
  };
  const Case cases[] = {
      {false, "cannot run \"java\": No such file or directory"},
      {true, "cannot run \"java\": Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Clears what the row before left; std::filesystem::remove just returns false when there is no
    // such file.
    fs::remove(bin / "java");
    // Written as a plain file without execute permission, so java is found but cannot be run, and
    // the reason in the message changes.
    if (c.file_present) test_support::write_file(bin / "java", "#!/bin/sh\nexit 0\n");
    try {
      select_server::process::run(installer_command);
      ADD_FAILURE() << "expected StartError";
    } catch (const StartError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

class ProcessInterrupt : public ProcessRun {
 protected:
  void SetUp() override {
    // A null new action only reads the current one. It must be saved before install, so that
    // TearDown can give later tests the disposition they started with.
    sigaction(SIGINT, nullptr, &saved_);
    utils::interrupt::install();
  }
  void TearDown() override { sigaction(SIGINT, &saved_, nullptr); }

 private:
  struct sigaction saved_ {};
};

TEST_F(ProcessInterrupt, CtrlCKillsAndReapsTheChildThenRaises) {
  // The child ignores Ctrl+C (it is not even sent one here), so only the kill after the
  // grace period ends it; once while its output is still open, once after it closed it.
  const std::string waits[] = {"trap '' INT TERM; exec sleep 60", "exec >&-; trap '' INT TERM; exec sleep 60"};
  // exec puts sleep in the shell's place under the same pid, and ignored signals stay ignored, so
  // the recorded pid is that of the process that must die. The second wait closes standard output
  // first, so the runner sees its end while the child still lives.
  for (const std::string& wait : waits) {
    SCOPED_TRACE(wait);
    // The pid left by the first round would let the thread send its signal before the new child
    // has started.
    fs::remove(bin / "pid");
    fake_java::write(bin.path(), {.status = 0, .standard_output = "", .standard_error = "", .before_exit = wait});
    // run blocks this thread until the child has ended, so the signal has to come from another
    // one.
    std::thread typist([&] {
      // The file can exist before its line is written, so the thread also waits until there is
      // something in it.
      while (!fs::exists(bin / "pid") || fake_java::record(bin.path(), "pid").empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ::kill(::getpid(), SIGINT);
    });
    EXPECT_THROW(select_server::process::run(installer_command), utils::KeyboardInterrupt);
    typist.join();
    // The interrupt must be used up by the exception, or the next round would be stopped by the
    // old one.
    EXPECT_FALSE(utils::interrupt::pending());
    const pid_t child = std::stoi(fake_java::record(bin.path(), "pid").at(0));
    // A zombie would still answer; a reaped child is gone.
    EXPECT_EQ(::kill(child, 0), -1);
    // ESRCH means that no process has this pid, while EPERM would mean that one exists but may not
    // be signalled.
    EXPECT_EQ(errno, ESRCH);
  }
}

}  // namespace
