#include "utils/config/updater.hpp"

#include "support/forked.hpp"
#include "support/temp_dir.hpp"
#include "utils/config/properties.hpp"
#include "utils/errors.hpp"
#include "utils/interrupt.hpp"
#include "utils/utils.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <type_traits>

namespace {

using test_support::read_file;
using test_support::write_file;
using utils::Value;

// Standard output of a block, taken from fd 1 through a file.
class StdoutCapture {
 public:
  // Works on the descriptor, so it catches output whichever way the code writes it, as long as it
  // reaches fd 1 before the capture ends.
  explicit StdoutCapture(std::filesystem::path file) : file_(std::move(file)) {
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  // Puts fd 1 back also when the captured block leaves by an exception.
  ~StdoutCapture() { restore(); }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  std::string text() {
    // Standard output comes back before the file is read, so a failure reported by read_file
    // reaches the real output.
    restore();
    return read_file(file_);
  }

 private:
  void restore() {
    // text() and the destructor both call this; -1 marks that the descriptor is already back, so
    // the second call does nothing.
    if (saved_ < 0) return;
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

  std::filesystem::path file_;
  int saved_ = -1;
};

// Makes the fallocate system call fail as on a file system that cannot reserve (ext2,
// NFSv3), so that the C library falls back to writing zeros itself. For this process
// only, which must be a child of the tests.
bool refuse_fallocate() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fallocate, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

class Updater : public testing::Test {
 protected:
  // Runs `call` and returns what it printed.
  template <class Call>
  std::string printed(Call call) {
    StdoutCapture capture(dir / "stdout.txt");
    call();
    return capture.text();
  }

  std::string path(const char* name) const { return (dir / name).string(); }

  enum class Reservation { as_the_file_system_does, refused };

  // Runs the update of `file` by `change` in a forked child that writes under a file size
  // limit of `limit` bytes. The child starts from SIGXFSZ's default and relies on the
  // library's readying alone to turn the signal into a failed write. Fails the test
  // unless the update printed exactly `expected`.
  void update_under_size_limit(const std::string& file, std::function<void(Value&)> change, rlim_t limit,
                               const std::string& expected,
                               Reservation reservation = Reservation::as_the_file_system_does) {
    const int ending = test_support::run_forked([&] {
      std::signal(SIGXFSZ, SIG_DFL);
      utils::ready(utils::Settings{});
      if (reservation == Reservation::refused && !refuse_fallocate()) return 2;
      const auto b = utils::handler(file)(change);
      StdoutCapture capture(dir / "stdout.txt");
      rlimit limited{};
      ::getrlimit(RLIMIT_FSIZE, &limited);
      limited.rlim_cur = limit;
      ::setrlimit(RLIMIT_FSIZE, &limited);
      b();
      return capture.text() == expected ? 0 : 1;
    });
    EXPECT_EQ(ending, 0) << "what it printed: " << read_file(dir / "stdout.txt");
  }

  // Removed when the fixture is destroyed, after the test body and its captures have ended.
  test_support::TempDir dir;
  int calls = 0;
};

TEST_F(Updater, MissingFileIsSkippedAndNotCreated) {
  const std::string file = path("missing.yml");
  const auto b = utils::handler(file)([&](Value&) { ++calls; });
  EXPECT_EQ(printed(b), "开始配置" + file + "\n" + file + "不存在,跳过\n");
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(std::filesystem::exists(file));
}

// The second name uses a regular file as if it were a folder, so looking it up fails with ENOTDIR
// rather than ENOENT. Both names must give the skip message and leave the real file alone.
TEST_F(Updater, PathThatCannotBeExaminedCountsAsAbsent) {
  const std::string file = path("config.yml");
  write_file(file, "b: yes\n");
  // A name with a NUL byte must not stand for the file named by its part before the NUL.
  for (const std::string& name : {file + std::string(1, '\0') + "x", file + "/inner.yml"}) {
    const auto b = utils::handler(name)([&](Value&) { ++calls; });
    EXPECT_EQ(printed(b), "开始配置" + name + "\n" + name + "不存在,跳过\n");
  }
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(read_file(file), "b: yes\n");
}

// Unlike a missing path, a folder exists, so the update goes on to opening it and reports error
// 21, EISDIR.
TEST_F(Updater, DirectoryIsReportedAsAnError) {
  const std::string folder = path("folder");
  std::filesystem::create_directory(folder);
  const auto b = utils::handler(folder)([&](Value&) { ++calls; });
  EXPECT_EQ(printed(b), "开始配置" + folder + "\n错误:[Errno 21] Is a directory: '" + folder + "'\n");
  EXPECT_EQ(calls, 0);
}

TEST_F(Updater, EmptyYamlIsRewrittenAsAClosedNull) {
  const std::string file = path("empty.yml");
  write_file(file, "");
  // Adds 1 for null and 100 for anything else, so a total of 1 proves both a single call and a
  // null value.
  const auto b = utils::handler(file)([&](Value& config) { calls += config.is_null() ? 1 : 100; });
  EXPECT_EQ(printed(b), "开始配置" + file + "\n完成配置" + file + "\n");
  EXPECT_EQ(calls, 1);
  // A plain scalar as the whole document is closed with "...".
  EXPECT_EQ(read_file(file), "null\n...\n");
}

TEST_F(Updater, CommentIsDroppedKeysSortedTypesResolved) {
  const std::string file = path("config.yml");
  // The function changes nothing, yet the file is still rewritten: "yes" becomes true and 010 is
  // read as octal, giving 8.
  write_file(file, "# settings\nb: yes\na: 010\n");
  utils::handler(file)([](Value&) {})();
  EXPECT_EQ(read_file(file), "a: 8\nb: true\n");
}

TEST_F(Updater, ChineseTextIsWrittenAsEscapes) {
  const std::string file = path("config.yml");
  write_file(file, "motd: 欢迎\n");
  utils::handler(file)([](Value& config) { config.as_map()["name"] = "服务器"; })();
  EXPECT_EQ(read_file(file), "motd: \"\\u6B22\\u8FCE\"\nname: \"\\u670D\\u52A1\\u5668\"\n");
}

// The count goes from 0 to 2 and then to 5, which shows that the second call reads the file the
// first one wrote. The string passed by reference must arrive as the caller's own object, since
// the function appends to it.
TEST_F(Updater, ArgumentsFollowTheDataInOrderAndEachCallUpdatesAfresh) {
  const std::string file = path("config.yml");
  write_file(file, "count: 0\n");
  std::string seen;
  const auto b = utils::handler(file)([&](Value& config, int step, const std::string& label, std::string& out) {
    Value& count = config.as_map()["count"];
    count = count.as_integer().to_int64() + step;
    out += label;
    return 42;  // ignored
  });
  // Evaluated at compile time only, so no update runs here. The function's int result must not
  // come through the callable.
  static_assert(std::is_void_v<decltype(b(1, std::string(), seen))>);
  b(2, std::string("x"), seen);
  b(3, std::string("y"), seen);
  EXPECT_EQ(seen, "xy");
  EXPECT_EQ(read_file(file), "count: 5\n");
}

TEST_F(Updater, FailingFunctionLeavesTheFileUnchanged) {
  struct Case {
    std::function<void(Value&)> func;
    std::string error;
  };
  const std::string file = path("config.yml");
  write_file(file, "# keep me\nb: yes\n");
  for (const Case& c : {Case{[](Value&) { throw std::runtime_error("cannot change it"); }, "cannot change it"},
                        // Something thrown that is no exception object still gets a text.
                        Case{[](Value&) { throw 42; }, "unknown error"}}) {
    const auto b = utils::handler(file)(c.func);
    EXPECT_EQ(printed(b), "开始配置" + file + "\n错误:" + c.error + "\n");
    EXPECT_EQ(read_file(file), "# keep me\nb: yes\n");
  }
}

// "a0: &a0 []" and then "aN: &aN [*aN-1]": two levels deep in the file, 200,000 in the data.
std::string alias_chain(int links) {
  std::string text = "a0: &a0 []\n";
  for (int i = 1; i <= links; ++i) {
    text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*a" + std::to_string(i - 1) + "]\n";
  }
  return text;
}

// Data that the next load would refuse is not written: the update fails, the file stays.
TEST_F(Updater, DataTheLoaderWouldRefuseIsNotWritten) {
  struct Case {
    std::string content;
    std::function<void(Value&)> func;
    std::string error;
  };
  const std::string file = path("config.yml");
  Value kept;  // to break the cycle that a case makes, once it is done
  const Case cases[] = {
      {alias_chain(200'000), [](Value&) {}, "cannot write YAML: nesting deeper than 1000 levels"},
      {"a: 1\n",
       [](Value& config) {
         Value nested = Value(utils::List{});
         for (int level = 1; level < 30'000; ++level) nested = Value(utils::List{nested});
         config.as_map()["deep"] = nested;
       },
       "cannot write YAML: nesting deeper than 1000 levels"},
      {"a: 1\n",
       [&](Value& config) {
         config.as_map()["self"] = config;
         kept = config;
       },
       "cannot write YAML: a map contains itself"},
  };
  for (const Case& c : cases) {
    write_file(file, c.content);
    const auto b = utils::handler(file)(c.func);
    EXPECT_EQ(printed(b), "开始配置" + file + "\n错误:" + c.error + "\n");
    EXPECT_TRUE(read_file(file) == c.content);
  }
  kept.as_map().erase("self");
}

TEST_F(Updater, OnlyARegularFileIsRead) {
  const std::string fifo = path("fifo.yml");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // A FIFO would wait for a writer for ever, a device such as /dev/zero never end.
  for (const std::string& file : {fifo, std::string("/dev/null")}) {
    const auto b = utils::handler(file)([&](Value&) { ++calls; });
    EXPECT_EQ(printed(b), "开始配置" + file + "\n错误:not a regular file: '" + file + "'\n");
  }
  EXPECT_EQ(calls, 0);
}

// Ctrl+C that arrives while no blocking point could see it (reading the file, loading,
// the function, dumping) ends the update before the file is written.
TEST_F(Updater, CtrlCDuringAnyStepStopsTheUpdateWithTheFileUntouched) {
  struct Case {
    const char* step;
    bool before_the_call;
    utils::Loader<Value> loader;
    std::function<void(Value&)> func;
    utils::Dumper<Value> dumper;
  };
  const auto interrupted_load = [](utils::TextFile& fp) {
    utils::interrupt::simulate();
    return utils::default_loader(fp);
  };
  const auto change = [](Value& config) { config.as_map()["a"] = 2; };
  const auto interrupted_change = [](Value& config) {
    config.as_map()["a"] = 2;
    utils::interrupt::simulate();
  };
  const auto interrupted_dump = [](Value& config, utils::TextFile& fp) {
    utils::default_dumper(config, fp);
    utils::interrupt::simulate();
  };
  const std::string file = path("config.yml");
  write_file(file, "a: 1\n");
  for (const Case& c : {Case{"read", true, utils::default_loader, change, utils::default_dumper},
                        Case{"load", false, interrupted_load, change, utils::default_dumper},
                        Case{"func", false, utils::default_loader, interrupted_change, utils::default_dumper},
                        Case{"dump", false, utils::default_loader, change, interrupted_dump}}) {
    SCOPED_TRACE(c.step);
    const auto b = utils::handler(file, c.loader, c.dumper)(c.func);
    if (c.before_the_call) utils::interrupt::simulate();
    std::string output;
    {
      StdoutCapture capture(dir / "stdout.txt");
      EXPECT_THROW(b(), utils::KeyboardInterrupt);
      output = capture.text();
    }
    EXPECT_EQ(output, "开始配置" + file + "\n");
    EXPECT_FALSE(utils::interrupt::pending());
    EXPECT_EQ(read_file(file), "a: 1\n");
  }
}

// The room for the new text is taken before a byte is written, so that a full disk (here
// a file size limit, which the reservation meets the same way) fails with the file as it
// was. Writing first would cut the file and lose it when no room is left for the old bytes.
TEST_F(Updater, NoRoomForTheNewTextLeavesTheFileUntouched) {
  const std::string file = path("config.yml");
  const std::string content = "old: " + std::string(2000, 'o') + "\n";
  write_file(file, content);
  const std::string capture_file = (dir / "stdout.txt").string();
  const auto b = utils::handler(file)([](Value& config) { config.as_map()["new"] = std::string(5000, 'n'); });
  // In a child process, so that neither the limit nor the ignored signal outlives the test.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    StdoutCapture capture(capture_file);
    rlimit limited{};
    ::getrlimit(RLIMIT_FSIZE, &limited);
    limited.rlim_cur = 1024;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    b();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(capture_file), "开始配置" + file + "\n错误:[Errno 27] File too large\n");
  EXPECT_TRUE(read_file(file) == content);
}

TEST_F(Updater, MalformedOrUndecodableFilesAreReportedAndKept) {
  struct Case {
    std::string content;
    std::string error;
  };
  const std::string file = path("bad.yml");
  // Lines and columns count from 1, so the second colon of "a: b: c" is in column 5, while the
  // decoder counts bytes from 0 and finds 0xff at position 3. The third file fails because it
  // holds two documents.
  for (const Case& c : {Case{"a: b: c\n", "mapping values are not allowed in this context\n  in \"" + file + "\", line 1, column 5"},
                        Case{"a: \xFF\n", "'utf-8' codec can't decode byte 0xff in position 3: invalid utf-8"},
                        Case{"a\n--- b\n", "expected a single document in the stream\n  in \"" + file +
                                               "\", line 1, column 1\nbut found another document\n  in \"" + file +
                                               "\", line 2, column 1"}}) {
    write_file(file, c.content);
    const auto b = utils::handler(file)([&](Value&) { ++calls; });
    EXPECT_EQ(printed(b), "开始配置" + file + "\n错误:" + c.error + "\n");
    EXPECT_EQ(read_file(file), c.content);
  }
  EXPECT_EQ(calls, 0);
}

TEST_F(Updater, DumperFailingMidWriteLeavesTheOriginalIntact) {
  const std::string file = path("config.yml");
  write_file(file, "a: 1\n");
  // Fails after it has already produced some text, so the test tells whether partial output can
  // reach the file.
  const auto failing_dumper = [](Value&, utils::TextFile& fp) {
    fp.write("half of it");
    throw std::runtime_error("disk on fire");
  };
  const auto b = utils::handler(file, utils::default_loader, failing_dumper)([](Value& config) { config.as_map()["a"] = 2; });
  EXPECT_EQ(printed(b), "开始配置" + file + "\n错误:disk on fire\n");
  EXPECT_EQ(read_file(file), "a: 1\n");
}

TEST_F(Updater, FailedFinalWritePutsThePreviousBytesBack) {
  const std::string file = path("config.yml");
  write_file(file, "a: 1\n");
  // The file size limit makes the rewrite fail part way, as a full disk would.
  update_under_size_limit(
      file, [](Value& config) { config.as_map()["long"] = std::string(5000, 'x'); }, 1024,
      "开始配置" + file + "\n错误:[Errno 27] File too large\n");
  EXPECT_EQ(read_file(file), "a: 1\n");
}

// A file already longer than the file size limit: the new text, shorter than the file but
// longer than the limit, stops at the limit, and the old bytes past it were never touched.
// Putting back only what was overwritten succeeds; the whole old text would meet the limit
// again and report a loss that has not happened.
TEST_F(Updater, WriteStoppedByTheSizeLimitIsUndoneUpToWhereItStopped) {
  const std::string file = path("config.yml");
  const std::string content = "old: " + std::string(3000, 'o') + "\n";
  write_file(file, content);
  update_under_size_limit(
      file, [](Value& config) { config.as_map()["old"] = std::string(2000, 'n'); }, 1024,
      "开始配置" + file + "\n错误:[Errno 27] File too large\n");
  EXPECT_TRUE(read_file(file) == content);
}

// Where the file system cannot reserve, the C library reserves by writing zeros past the
// end; stopped part way (here by the size limit, as a full disk would), it has already
// grown the file. The update fails before writing, and the file must still be as it was.
TEST_F(Updater, ReservationFailingPartWayLeavesTheFileUntouched) {
  const std::string file = path("config.yml");
  const std::string content = "old: " + std::string(3000, 'o') + "\n";
  write_file(file, content);
  update_under_size_limit(
      file, [](Value& config) { config.as_map()["new"] = std::string(20000, 'n'); }, 8192,
      "开始配置" + file + "\n错误:[Errno 27] File too large\n", Reservation::refused);
  EXPECT_EQ(read_file(file).size(), content.size());
  EXPECT_TRUE(read_file(file) == content);
}

TEST_F(Updater, RewriteKeepsTheFilesIdentityAndLinks) {
  const std::string file = path("real.yml");
  const std::string hard = path("hard.yml");
  const std::string soft = path("soft.yml");
  write_file(file, "a: 1\n");
  ::chmod(file.c_str(), 0640);
  std::filesystem::create_hard_link(file, hard);
  std::filesystem::create_symlink(file, soft);
  // The inode number taken here is compared after the update. The same number means the file was
  // rewritten in place; renaming a new file over it would change the number and leave the hard
  // link with the old content.
  struct stat before {};
  ::stat(file.c_str(), &before);
  // Updates through the symbolic link, which must stay a link while its target changes.
  utils::handler(soft)([](Value& config) { config.as_map()["a"] = 2; })();
  struct stat after {};
  ::stat(file.c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  // The mask leaves just the permission bits, without the file type that st_mode also holds.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_TRUE(std::filesystem::is_symlink(soft));
  EXPECT_EQ(read_file(hard), "a: 2\n");
}

// These two exceptions leave the callable instead of becoming an error line, so the output holds
// two start lines and nothing more, and the file keeps its content.
TEST_F(Updater, InterruptAndExitRequestPassThroughWithoutAMessage) {
  const std::string file = path("config.yml");
  write_file(file, "a: 1\n");
  std::string output;
  {
    StdoutCapture capture(dir / "stdout.txt");
    EXPECT_THROW(utils::handler(file)([](Value&) { throw utils::KeyboardInterrupt(); })(), utils::KeyboardInterrupt);
    EXPECT_THROW(utils::handler(file)([](Value&) { throw utils::ExitRequest{0}; })(), utils::ExitRequest);
    output = capture.text();
  }
  EXPECT_EQ(output, "开始配置" + file + "\n开始配置" + file + "\n");
  EXPECT_EQ(read_file(file), "a: 1\n");
}

// Reading turns "\r\n" and a lone "\r" into "\n", but writing translates nothing: the dumper's
// "\r\n" lands in the file as it is, after the line feed that already ended the text. The byte
// order mark passes both ways unchanged.
TEST_F(Updater, LoaderGetsLineEndsAsLineFeedsAndTheByteOrderMark) {
  const std::string file = path("raw.txt");
  write_file(file, "\xEF\xBB\xBF" "a\r\nb\rc\n");
  std::string seen;
  const auto loader = [&](utils::TextFile& fp) {
    seen = fp.read();
    return Value(seen);
  };
  const auto dumper = [](Value& config, utils::TextFile& fp) { fp.write(config.as_text() + "\r\n"); };
  utils::handler(file, loader, dumper)([](Value&) {})();
  EXPECT_EQ(seen, "\xEF\xBB\xBF" "a\nb\nc\n");
  EXPECT_EQ(read_file(file), "\xEF\xBB\xBF" "a\nb\nc\n\r\n");
}

TEST_F(Updater, PropertiesFileWithAnEmptyLineFailsAndStaysUnchanged) {
  const std::string file = path("server.properties");
  write_file(file, "motd=hi\n\npvp=true\n");
  // The loader fails before the function is called, so the count stays 0.
  const auto b = utils::handler(file, utils::ServerPropLoader::load, utils::ServerPropLoader::dump)([&](Value&) { ++calls; });
  EXPECT_EQ(printed(b), "开始配置" + file + "\n错误:line 2 does not split into key and value at \"=\": \"\"\n");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(read_file(file), "motd=hi\n\npvp=true\n");
}

// The comment line goes, "motd " keeps its trailing blank, pvp changes in its place and the new
// key comes last.
TEST_F(Updater, PropertiesFileIsRewrittenInItsOrder) {
  const std::string file = path("server.properties");
  write_file(file, "#Minecraft server properties\nmotd = hi \npvp=true\n");
  utils::handler(file, utils::ServerPropLoader::load, utils::ServerPropLoader::dump)([](Value& config) {
    config.as_map()["pvp"] = false;
    config.as_map()["max-players"] = 20;
  })();
  EXPECT_EQ(read_file(file), "motd =hi\npvp=false\nmax-players=20\n");
}

TEST_F(Updater, PropertyThatCannotBeWrittenLeavesTheFileUntouched) {
  const std::string file = path("server.properties");
  write_file(file, "motd=hi\n");
  const auto b = utils::handler(file, utils::ServerPropLoader::load, utils::ServerPropLoader::dump)(
      [](Value& config) { config.as_map()["motd"] = "hi\npvp=false"; });
  EXPECT_EQ(printed(b), "开始配置" + file + "\n错误:cannot write the property \"motd\": its value \"hi\\npvp=false\" holds a line break\n");
  EXPECT_EQ(read_file(file), "motd=hi\n");
}

// The first open needs write access. Root may write anywhere, so the check runs as an
// unprivileged user in a child process when the tests run as root.
TEST_F(Updater, ReadOnlyFileFailsAtTheFirstOpen) {
  const std::string file = path("locked.yml");
  write_file(file, "a: 1\n");
  ::chmod(file.c_str(), 0444);
  ::chmod(dir.path().c_str(), 0755);
  const std::string expected = "开始配置" + file + "\n错误:[Errno 13] Permission denied: '" + file + "'\n";
  // Returns a result instead of using EXPECT, because a failure recorded in the forked child would
  // never reach the parent's test report.
  const auto check = [&] {
    const auto b = utils::handler(file)([&](Value&) { ++calls; });
    return printed(b) == expected && calls == 0;
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(check());
  } else {
    const std::string capture_file = (dir / "stdout.txt").string();
    // Made in advance and opened to everyone, because the unprivileged child can open an existing
    // file here but cannot create one in root's folder.
    write_file(capture_file, "");
    ::chmod(capture_file.c_str(), 0666);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it neither runs the fixture's destructor, which would
    // delete the folder the parent still uses, nor goes on with the remaining tests.
    if (child == 0) {
      // The group must change first: once the user id is given up, the process no longer has the
      // right to change its group.
      const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
      ::_exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // On failure the captured text is shown, so the message that did not match can be seen.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(capture_file);
  }
  EXPECT_EQ(read_file(file), "a: 1\n");
}

}  // namespace
