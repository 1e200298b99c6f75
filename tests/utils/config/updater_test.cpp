#include "utils/config/updater.hpp"

#include "support/forked.hpp"
#include "support/temp_dir.hpp"
#include "utils/config/properties.hpp"
#include "utils/errors.hpp"
#include "utils/utils.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <type_traits>

namespace {

using test_support::read_file;
using test_support::write_file;
using utils::Value;

// Standard output of a block, taken from fd 1 through a file.
class StdoutCapture {
 public:
  explicit StdoutCapture(std::filesystem::path file) : file_(std::move(file)) {
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~StdoutCapture() { restore(); }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  std::string text() {
    restore();
    return read_file(file_);
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

  std::filesystem::path file_;
  int saved_ = -1;
};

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
  const auto b = utils::handler(file)([&](Value& config) { calls += config.is_null() ? 1 : 100; });
  EXPECT_EQ(printed(b), "开始配置" + file + "\n完成配置" + file + "\n");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(read_file(file), "null\n...\n");
}

TEST_F(Updater, CommentIsDroppedKeysSortedTypesResolved) {
  const std::string file = path("config.yml");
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
  static_assert(std::is_void_v<decltype(b(1, std::string(), seen))>);
  b(2, std::string("x"), seen);
  b(3, std::string("y"), seen);
  EXPECT_EQ(seen, "xy");
  EXPECT_EQ(read_file(file), "count: 5\n");
}

TEST_F(Updater, FailingFunctionLeavesTheFileUnchanged) {
  const std::string file = path("config.yml");
  write_file(file, "# keep me\nb: yes\n");
  const auto b = utils::handler(file)([](Value&) { throw std::runtime_error("cannot change it"); });
  EXPECT_EQ(printed(b), "开始配置" + file + "\n错误:cannot change it\n");
  EXPECT_EQ(read_file(file), "# keep me\nb: yes\n");
}

TEST_F(Updater, MalformedOrUndecodableFilesAreReportedAndKept) {
  struct Case {
    std::string content;
    std::string error;
  };
  const std::string file = path("bad.yml");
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
  // A file size limit makes the rewrite fail part way, as a full disk would. The limit
  // and the signal it raises belong to a child, which starts from the signal's default
  // and relies on the library's readying alone to turn it into a failed write.
  const std::string expected = "开始配置" + file + "\n错误:[Errno 27] File too large\n";
  const int ending = test_support::run_forked([&] {
    std::signal(SIGXFSZ, SIG_DFL);
    utils::ready(utils::Settings{});
    const auto b = utils::handler(file)([](Value& config) { config.as_map()["long"] = std::string(5000, 'x'); });
    StdoutCapture capture(dir / "stdout.txt");
    rlimit limited{};
    ::getrlimit(RLIMIT_FSIZE, &limited);
    limited.rlim_cur = 1024;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    b();
    return capture.text() == expected ? 0 : 1;
  });
  EXPECT_EQ(ending, 0) << "what it printed: " << read_file(dir / "stdout.txt");
  EXPECT_EQ(read_file(file), "a: 1\n");
}

TEST_F(Updater, RewriteKeepsTheFilesIdentityAndLinks) {
  const std::string file = path("real.yml");
  const std::string hard = path("hard.yml");
  const std::string soft = path("soft.yml");
  write_file(file, "a: 1\n");
  ::chmod(file.c_str(), 0640);
  std::filesystem::create_hard_link(file, hard);
  std::filesystem::create_symlink(file, soft);
  struct stat before {};
  ::stat(file.c_str(), &before);
  utils::handler(soft)([](Value& config) { config.as_map()["a"] = 2; })();
  struct stat after {};
  ::stat(file.c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_TRUE(std::filesystem::is_symlink(soft));
  EXPECT_EQ(read_file(hard), "a: 2\n");
}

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
  const auto b = utils::handler(file, utils::ServerPropLoader::load, utils::ServerPropLoader::dump)([&](Value&) { ++calls; });
  EXPECT_EQ(printed(b), "开始配置" + file + "\n错误:line 2 does not split into key and value at \"=\": \"\"\n");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(read_file(file), "motd=hi\n\npvp=true\n");
}

TEST_F(Updater, PropertiesFileIsRewrittenInItsOrder) {
  const std::string file = path("server.properties");
  write_file(file, "#Minecraft server properties\nmotd = hi \npvp=true\n");
  utils::handler(file, utils::ServerPropLoader::load, utils::ServerPropLoader::dump)([](Value& config) {
    config.as_map()["pvp"] = false;
    config.as_map()["max-players"] = 20;
  })();
  EXPECT_EQ(read_file(file), "motd =hi\npvp=false\nmax-players=20\n");
}

// The first open needs write access. Root may write anywhere, so the check runs as an
// unprivileged user in a child process when the tests run as root.
TEST_F(Updater, ReadOnlyFileFailsAtTheFirstOpen) {
  const std::string file = path("locked.yml");
  write_file(file, "a: 1\n");
  ::chmod(file.c_str(), 0444);
  ::chmod(dir.path().c_str(), 0755);
  const std::string expected = "开始配置" + file + "\n错误:[Errno 13] Permission denied: '" + file + "'\n";
  const auto check = [&] {
    const auto b = utils::handler(file)([&](Value&) { ++calls; });
    return printed(b) == expected && calls == 0;
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(check());
  } else {
    const std::string capture_file = (dir / "stdout.txt").string();
    write_file(capture_file, "");
    ::chmod(capture_file.c_str(), 0666);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
      ::_exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(capture_file);
  }
  EXPECT_EQ(read_file(file), "a: 1\n");
}

}  // namespace
