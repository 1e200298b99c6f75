/*
 * Runs the downloader against loopback HTTPS servers and checks what it leaves in the target file,
 * on standard output (error lines) and on standard error (the progress bar). The in-process tests
 * share a fixture and mostly follow one path: script a reply, capture both streams, download,
 * restore the streams, then compare. Restoring before the expectations lets the test framework's
 * own failure text reach the real console. The last group starts the whole tool on a
 * pseudo-terminal, types the menu choices and waits for text to appear, which covers the bar's
 * full width, real Ctrl+C presses and failures of the operating system's file calls.
 */
#include "utils/download.hpp"

#include "utils/errors.hpp"
#include "utils/http.hpp"
#include "utils/interrupt.hpp"
#include "utils/unicode.hpp"

#include "support/gzip.hpp"
#include "support/harness.hpp"
#include "support/https_server.hpp"
#include "support/process_runner.hpp"
#include "support/raw_server.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

namespace {

using test_support::HttpsServer;
using test_support::ScriptedReply;
using test_support::TempDir;

constexpr const char* browser_user_agent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/111.0.0.0 Safari/537.36";

// Points standard output and standard error at files for the life of the object, so
// the downloader's real console writes can be read back. With `merged` both go to one
// file, which shows their order.
class CapturedStreams {
 public:
  // With `merged`, err_path_ equals out_path_, so out() and err() return the same mixed text. With
  // `separate`, a test can demand that one stream stayed empty.
  enum class Mode { separate, merged };

  // The initialiser of err_path_ reads out_path_, so out_path_ must stay declared before it:
  // members are initialised in declaration order.
  explicit CapturedStreams(const TempDir& dir, Mode mode = Mode::separate)
      : out_path_(dir / "captured-out"), err_path_(mode == Mode::merged ? out_path_ : dir / "captured-err") {
    // Text that is still buffered belongs to the real console. If it were flushed after the
    // switch, it would land in the capture files and break the exact comparisons.
    std::cout.flush();
    std::fflush(nullptr);
    saved_out_ = dup(STDOUT_FILENO);
    saved_err_ = dup(STDERR_FILENO);
    redirect(STDOUT_FILENO, out_path_);
    redirect(STDERR_FILENO, err_path_);
  }
  ~CapturedStreams() { restore(); }

  /// Puts the streams back; what they received stays readable.
  void restore() {
    // A negative descriptor means the streams are already back. The tests call restore()
    // themselves and the destructor calls it again, so the second call has to do nothing.
    if (saved_out_ < 0) return;
    // Anything stdio still holds was written during the capture, so it is pushed into the capture
    // file before the descriptors point back at the console.
    std::fflush(nullptr);
    dup2(saved_out_, STDOUT_FILENO);
    dup2(saved_err_, STDERR_FILENO);
    close(saved_out_);
    close(saved_err_);
    saved_out_ = saved_err_ = -1;
  }

  std::string out() const { return test_support::read_file(out_path_); }
  std::string err() const { return test_support::read_file(err_path_); }

 private:
  static void redirect(int fd, const std::filesystem::path& path) {
    // In merged mode the same file is opened twice, and the two descriptors have separate offsets.
    // O_APPEND puts every write at the end, so they cannot overwrite each other. Nothing truncates
    // the file, so a second capture in the same directory adds to what the first one left.
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // The copy made by dup2 does not inherit O_CLOEXEC, so standard output and standard error stay
    // open in child processes while the temporary descriptor does not leak.
    dup2(file, fd);
    close(file);
  }

  std::filesystem::path out_path_, err_path_;
  int saved_out_ = -1, saved_err_ = -1;
};

// Gives each test its own server, directory and settings. By default the GitHub host is a name
// that does not match the loopback server, so a plain url() request goes direct, and a test that
// wants the mirror rule to apply has to set or use that host.
class Download : public testing::Test {
 protected:
  void SetUp() override {
    // Loopback requests must not meet a proxy, and the bar's layout must not depend on
    // the shell the tests run from.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                             "COLUMNS", "LINES"}) {
      unsetenv(name);
    }
    setenv("LC_ALL", "C.UTF-8", 1);
    settings_.github_web_host = "github.test";
    settings_.github_mirror_base = server_.base_url() + "/";
    settings_.ca_file = server_.ca_file();
  }

  std::string url(const std::string& path) const { return server_.base_url() + path; }

  // The result says whether the whole body reached the file. Many tests ignore it and judge by the
  // streams and the file instead.
  bool download(const std::string& from, const std::filesystem::path& to) {
    return utils::download_file(settings_, from, to.string());
  }

  // Each drawing begins with a carriage return, so rfind('\r') on the captured text finds the last
  // drawing and counting '\r' counts the drawings.
  static std::string bar_start(const std::filesystem::path& file) { return "\r下载文件 " + file.string() + ": "; }

  HttpsServer server_;
  TempDir dir_;
  utils::Settings settings_;
};

struct MirrorCase {
  const char* name;
  std::string github_web_host;  ///< "{port}" stands for the server's port
  std::string url;
  std::string requested_path;
};

class MirrorRule : public Download, public testing::WithParamInterface<MirrorCase> {
 protected:
  // The parameter table is built before a fixture and its server exist, so the port can be filled
  // in only here. One occurrence is replaced, and 6 is the length of "{port}".
  std::string with_port(std::string text) const {
    if (const auto at = text.find("{port}"); at != std::string::npos) {
      text.replace(at, 6, std::to_string(server_.port()));
    }
    return text;
  }
};

TEST_P(MirrorRule, FetchesThroughTheMirrorOnlyForTheExactHost) {
  const MirrorCase& c = GetParam();
  settings_.github_web_host = with_port(c.github_web_host);
  server_.on(c.requested_path, ScriptedReply::text("jar bytes"));
  CapturedStreams captured(dir_);
  download(with_port(c.url), dir_ / "server.jar");
  captured.restore();

  EXPECT_EQ(captured.out(), "");
  // This is an assertion rather than an expectation because the next line indexes the first
  // request.
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].target, c.requested_path);
  EXPECT_EQ(test_support::read_file(dir_ / "server.jar"), "jar bytes");
}

// Only loopback names resolve here, so each direct case is a URL that reaches the test
// server while differing from the host setting in the way the case names.
INSTANTIATE_TEST_SUITE_P(
    Table, MirrorRule,
    testing::Values(
        MirrorCase{"https_goes_through_the_mirror", "github.test", "https://github.test/o/r/releases/download/v1/a.jar",
                   "/https://github.test/o/r/releases/download/v1/a.jar"},
        MirrorCase{"http_goes_through_the_mirror", "github.test", "http://github.test/o/r/a.jar",
                   "/http://github.test/o/r/a.jar"},
        MirrorCase{"capital_letters_go_direct", "localhost:{port}", "https://LOCALHOST:{port}/a.jar", "/a.jar"},
        MirrorCase{"a_port_goes_direct", "localhost", "https://localhost:{port}/a.jar", "/a.jar"},
        MirrorCase{"user_information_goes_direct", "localhost:{port}", "https://user@localhost:{port}/a.jar",
                   "/a.jar"},
        MirrorCase{"a_sub_domain_goes_direct", "0.0.1:{port}", "https://127.0.0.1:{port}/a.jar", "/a.jar"}),
    [](const testing::TestParamInfo<MirrorCase>& info) { return info.param.name; });

// The location is what stands between "//" and the first '/', '?' or '#', with user information
// and port kept. Without "//" there is none, so both "github.com/o/r" and "https:github.com/o"
// give an empty string.
TEST(NetworkLocation, EndsAtTheFirstSlashQueryOrFragment) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://github.com/o/r", "github.com"},
      {"https://u:p@github.com:8443?q", "u:p@github.com:8443"},
      {"git+ssh://github.com#f", "github.com"},
      {"//github.com/o", "github.com"},
      {"github.com/o/r", ""},
      {"https:github.com/o", ""},
      {"", ""},
  };
  for (const auto& [url, location] : cases) EXPECT_EQ(utils::network_location(url), location) << url;
}

TEST_F(Download, RedirectToTheGithubHostIsFollowedDirectly) {
  HttpsServer github;
  // The second server plays the GitHub host, so the redirect leads to a host that matches the
  // mirror rule. Were the rule applied to redirects as well, server_ would receive a second
  // request and the count below would be 2.
  settings_.github_web_host = "127.0.0.1:" + std::to_string(github.port());
  github.on("/o/r/a.jar", ScriptedReply::text("from github"));
  server_.on("/start", ScriptedReply::redirect(github.base_url() + "/o/r/a.jar"));
  CapturedStreams captured(dir_);
  download(url("/start"), dir_ / "a.jar");
  captured.restore();

  EXPECT_EQ(captured.out(), "");
  EXPECT_EQ(test_support::read_file(dir_ / "a.jar"), "from github");
  EXPECT_EQ(server_.count("/start"), 1u);
  EXPECT_EQ(server_.requests().size(), 1u) << "the mirror was asked";
}

TEST_F(Download, RelativeRedirectIsFollowedOnTheSameServer) {
  // A "latest" link of a download API that answers with a location of no host.
  const std::string start = "/v2/projects/pandaspigot/versions/1.8.8/builds/latest/downloads/paperclip";
  const std::string target = "/v2/projects/pandaspigot/versions/1.8.8/builds/117/downloads/paperclip";
  // The relative form is resolved against the start path: from ".../builds/latest/downloads/", two
  // steps up lead to ".../builds/", and "117/downloads/paperclip" then gives the same target as
  // the absolute form.
  for (const std::string& location : {target, std::string("../../117/downloads/paperclip")}) {
    SCOPED_TRACE(location);
    server_.on(start, ScriptedReply::redirect(location));
    server_.on(target, ScriptedReply::text("pandaspigot"));
    CapturedStreams captured(dir_);
    download(url(start), dir_ / "server.jar");
    captured.restore();
    EXPECT_EQ(test_support::read_file(dir_ / "server.jar"), "pandaspigot") << captured.out();
  }
  EXPECT_EQ(server_.count(target), 2u);
}

TEST_F(Download, WritesTheBodyWithTheBrowserUserAgentAndDrawsOneBar) {
  const std::string body(100000, 'b');
  server_.on("/server.jar", ScriptedReply::text(body));
  // The old file is about twice as long as the new body, so a download that overwrote without
  // truncating would leave a tail of 'o' and fail the comparison.
  test_support::write_file(dir_ / "server.jar", "an older, longer file that must go entirely" + std::string(200000, 'o'));
  CapturedStreams captured(dir_);
  download(url("/server.jar"), dir_ / "server.jar");
  captured.restore();

  EXPECT_EQ(test_support::read_file(dir_ / "server.jar"), body);
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].header("user-agent"), browser_user_agent);
  EXPECT_NE(server_.requests()[0].header("accept-encoding"), "") << "the client's other defaults stay";
  EXPECT_EQ(captured.out(), "");
  const std::string err = captured.err();
  // Sizes are divided by 1024 and shown with three digits: 100000 / 1024 = 97.66, drawn as 97.7k.
  // In a file instead of a terminal the bar itself is 10 cells wide.
  EXPECT_TRUE(err.starts_with(bar_start(dir_ / "server.jar") + "  0%|          | 0.00/97.7k [00:00<?, ?B/s]")) << err;
  const auto last = err.rfind('\r');
  EXPECT_TRUE(err.substr(last).starts_with(bar_start(dir_ / "server.jar") + "100%|██████████| 97.7k/97.7k [00:00<00:00, "))
      << err;
  // The transfer rate differs from run to run, so only the text before it and the ending are
  // compared. The line end shows that the bar was closed.
  EXPECT_TRUE(err.ends_with("B/s]\n")) << err;
}

TEST_F(Download, ErrorStatusIsReportedWithoutABarAndLeavesTheFileAlone) {
  struct Case {
    int status;
    std::string text;
  };
  const Case cases[] = {{404, "404 Client Error: Not Found"}, {503, "503 Server Error: Service Unavailable"}};
  for (const auto& c : cases) {
    server_.on("/server.jar", ScriptedReply::text("missing", c.status));
    test_support::write_file(dir_ / "server.jar", "the old jar");
    CapturedStreams captured(dir_);
    download(url("/server.jar"), dir_ / "server.jar");
    captured.restore();

    EXPECT_EQ(captured.out(), "下载错误:" + c.text + " for url: " + url("/server.jar") + "\n");
    EXPECT_EQ(captured.err(), "");
    EXPECT_EQ(test_support::read_file(dir_ / "server.jar"), "the old jar");
    // The capture files are opened for appending, so without removing them the second case would
    // also read the first case's error line and fail its exact comparison.
    std::filesystem::remove(dir_ / "captured-out");
    std::filesystem::remove(dir_ / "captured-err");
  }
}

TEST_F(Download, MissingContentLengthFailsBeforeTheBarAndTheFile) {
  ScriptedReply reply = ScriptedReply::text("sent in chunks");
  // A chunked reply carries no Content-Length. The downloader needs that header for the bar's
  // total, and its error text is just the quoted header name.
  reply.chunked = true;
  server_.on("/server.jar", reply);
  CapturedStreams captured(dir_);
  download(url("/server.jar"), dir_ / "server.jar");
  captured.restore();

  EXPECT_EQ(captured.out(), "下载错误:'content-length'\n");
  EXPECT_EQ(captured.err(), "");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "server.jar"));
}

TEST_F(Download, EmptyUrlFailsAsAUrlWithoutASchemeBeforeAnythingIsSent) {
  CapturedStreams captured(dir_);
  download("", dir_ / "server.jar");
  captured.restore();

  EXPECT_EQ(captured.out(), "下载错误:Invalid URL '': No scheme supplied. Perhaps you meant https://?\n");
  EXPECT_EQ(captured.err(), "");
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "server.jar"));
}

TEST_F(Download, ZeroLengthGivesAnEmptyFileAndABarWithoutPercentage) {
  server_.on("/empty.jar", ScriptedReply::text(""));
  test_support::write_file(dir_ / "empty.jar", "old");
  CapturedStreams captured(dir_);
  download(url("/empty.jar"), dir_ / "empty.jar");
  captured.restore();

  EXPECT_EQ(test_support::read_file(dir_ / "empty.jar"), "");
  EXPECT_EQ(captured.out(), "");
  // A total of zero leaves no percentage and no total to show. The same text appears twice because
  // the bar is drawn once when it opens and once more when it closes, followed by the line end.
  const std::string line = bar_start(dir_ / "empty.jar") + "0.00B [00:00, ?B/s]";
  EXPECT_EQ(captured.err(), line + line + "\n");
}

TEST_F(Download, BrokenBodyClosesTheBarThenReportsAndKeepsThePart) {
  // The letters change exactly where the connection breaks, at byte 30000. A file made of 'a'
  // alone therefore proves that nothing beyond the break was written and nothing before it was
  // lost.
  const std::string body = std::string(30000, 'a') + std::string(70000, 'z');
  ScriptedReply reply = ScriptedReply::text(body);
  reply.break_after = 30000;
  server_.on("/server.jar", reply);
  CapturedStreams captured(dir_, CapturedStreams::Mode::merged);
  download(url("/server.jar"), dir_ / "server.jar");
  captured.restore();

  EXPECT_EQ(test_support::read_file(dir_ / "server.jar"), std::string(30000, 'a'));
  const std::string all = captured.out();
  const auto error_at = all.find("下载错误:");
  ASSERT_NE(error_at, std::string::npos) << all;
  const std::string bar = all.substr(0, error_at);
  const std::string error = all.substr(error_at);
  EXPECT_TRUE(bar.starts_with(bar_start(dir_ / "server.jar"))) << bar;
  // 30000 / 1024 = 29.3, so the closing drawing counts the bytes that arrived even though the
  // transfer failed.
  EXPECT_NE(bar.rfind("| 29.3k/97.7k ["), std::string::npos) << "the last drawing shows what arrived: " << bar;
  EXPECT_TRUE(bar.ends_with("]\n")) << bar;
  EXPECT_NE(error.find("the body broke off after 30000 of 100000 bytes"), std::string::npos) << error;
  EXPECT_TRUE(error.ends_with("\n"));
  EXPECT_EQ(error.find('\n'), error.size() - 1) << "one line";
}

TEST_F(Download, MissingFolderDrawsTheBarAtZeroThenReports) {
  server_.on("/server.jar", ScriptedReply::text("12345"));
  const auto target = dir_ / "missing" / "server.jar";
  CapturedStreams captured(dir_, CapturedStreams::Mode::merged);
  download(url("/server.jar"), target);
  captured.restore();

  // The bar opens before the target file does, so a failing open leaves two drawings at zero, the
  // opening and the closing one, ahead of the error line. Totals below 1024 have no unit letter: 5
  // bytes are shown as 5.00.
  const std::string line = bar_start(target) + "  0%|          | 0.00/5.00 [00:00<?, ?B/s]";
  EXPECT_EQ(captured.out(),
            line + line + "\n" + "下载错误:[Errno 2] No such file or directory: '" + target.string() + "'\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

TEST_F(Download, TwoDownloadsLeaveTwoBarsOnTheirOwnLines) {
  server_.on("/installer.jar", ScriptedReply::text("installer"));
  server_.on("/minecraft_server.jar", ScriptedReply::text("server jar"));
  CapturedStreams captured(dir_);
  download(url("/installer.jar"), dir_ / "installer.jar");
  download(url("/minecraft_server.jar"), dir_ / "minecraft_server.jar");
  captured.restore();

  const std::string err = captured.err();
  // The first line end closes the first bar, so splitting there separates the two downloads. If
  // the first bar were left open, the second would be drawn over it and the split would put both
  // into one part.
  const auto first_end = err.find('\n');
  ASSERT_NE(first_end, std::string::npos) << err;
  const std::string first = err.substr(0, first_end + 1);
  const std::string second = err.substr(first_end + 1);
  EXPECT_TRUE(first.starts_with(bar_start(dir_ / "installer.jar"))) << first;
  EXPECT_NE(first.find("100%"), std::string::npos) << first;
  EXPECT_TRUE(second.starts_with(bar_start(dir_ / "minecraft_server.jar"))) << second;
  EXPECT_NE(second.find("100%"), std::string::npos) << second;
  EXPECT_EQ(second.find('\n'), second.size() - 1) << second;
}

TEST_F(Download, CtrlCMidBodyClosesEverythingAndPropagates) {
  const std::string body(64 * 1024, 'c');
  ScriptedReply reply = ScriptedReply::text(body);
  reply.piece_size = 1024;
  // 64 pieces of 1 KiB at 20 ms each stretch the body over more than a second, which leaves the
  // watching thread, polling every 5 ms, ample time to interrupt it midway.
  reply.piece_delay = std::chrono::milliseconds(20);
  server_.on("/server.jar", reply);
  CapturedStreams captured(dir_);

  // Ctrl+C once the bar has been redrawn with some bytes counted, that is mid-body.
  std::atomic<bool> done = false;
  std::thread presser([&] {
    // The time limit and the `done` flag both end the loop, so join() returns even when the bar is
    // never redrawn or the download ends early.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < give_up) {
      const std::string err = captured.err();
      // The first carriage return is the opening drawing at zero. A second one means that the bar
      // was redrawn after data arrived. The file is read by its path, which works while the
      // streams are still redirected.
      if (std::count(err.begin(), err.end(), '\r') >= 2) {
        utils::interrupt::simulate();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  bool interrupted = false;
  try {
    download(url("/server.jar"), dir_ / "server.jar");
  } catch (const utils::KeyboardInterrupt&) {
    interrupted = true;
  }
  done = true;
  // The thread uses `captured` and `done` by reference, so it has to finish before either goes out
  // of scope.
  presser.join();
  captured.restore();

  EXPECT_TRUE(interrupted);
  EXPECT_EQ(captured.out(), "") << "no error line";
  EXPECT_TRUE(captured.err().ends_with("]\n")) << captured.err();
  const std::string part = test_support::read_file(dir_ / "server.jar");
  EXPECT_FALSE(part.empty());
  EXPECT_LT(part.size(), body.size());
  EXPECT_EQ(part, std::string(part.size(), 'c'));
}

TEST_F(Download, CompressedReplyCountsPastItsLengthAndDropsThePercentage) {
  // 5000 times "a", gzip-compressed to 42 bytes.
  const std::string gzip_hex = "1f8b0800000000000203edc13101000000c2a0aceb5fc2147e4001000000006f037659f44c88130000";
  std::string compressed;
  // Two hex digits make one byte, so the loop steps by two: "1f" becomes 31 and "8b" becomes 139.
  for (std::size_t i = 0; i < gzip_hex.size(); i += 2) {
    compressed.push_back(static_cast<char>(std::stoi(gzip_hex.substr(i, 2), nullptr, 16)));
  }
  ScriptedReply reply = ScriptedReply::text(compressed);
  reply.headers.emplace_back("Content-Encoding", "gzip");
  server_.on("/server.jar", reply);
  CapturedStreams captured(dir_);
  download(url("/server.jar"), dir_ / "server.jar");
  captured.restore();

  EXPECT_EQ(test_support::read_file(dir_ / "server.jar"), std::string(5000, 'a'));
  EXPECT_EQ(captured.out(), "");
  const std::string err = captured.err();
  // The bar counts decoded bytes against the compressed length. 5000 is past 42, so a percentage
  // would make no sense and the bar falls back to the bare count, 5000 / 1024 = 4.88.
  const std::string last = err.substr(err.rfind('\r'));
  EXPECT_TRUE(last.starts_with(bar_start(dir_ / "server.jar") + "4.88kB [00:00, ")) << err;
}

TEST_F(Download, TellsItsCallerWhetherTheWholeBodyReachedTheFile) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    bool arrived;
  };
  ScriptedReply chunked = ScriptedReply::text("no length");
  chunked.chunked = true;
  ScriptedReply broken = ScriptedReply::text(std::string(1000, 'b'));
  broken.break_after = 10;
  // The cases that succeed must come first. The capture file grows through the loop, so an error
  // line from an earlier failing case would still be found when a later successful case is
  // checked.
  const Case cases[] = {
      {"whole", ScriptedReply::text("jar"), true},
      {"empty", ScriptedReply::text(""), true},
      {"not_found", ScriptedReply::text("missing", 404), false},
      {"no_length", chunked, false},
      {"broken_off", broken, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.on("/server.jar", c.reply);
    CapturedStreams captured(dir_);
    EXPECT_EQ(download(url("/server.jar"), dir_ / "server.jar"), c.arrived);
    captured.restore();
    EXPECT_EQ(captured.out().find("下载错误:") != std::string::npos, !c.arrived) << captured.out();
  }
}

TEST_F(Download, ABodyBeyondTheWholeBodyLimitStillArrivesWhole) {
  // A body that goes to a file is never held, so the bound on whole bodies is not its.
  ScriptedReply large;
  large.headers = {{"Content-Encoding", "gzip"}};
  // Zeros compress very well, so little travels over the connection while the decoded body is one
  // byte past the limit that applies to bodies held in memory.
  large.body = test_support::gzip_of_zeros(utils::http::default_body_limit + 1);
  server_.on("/server.jar", large);
  CapturedStreams captured(dir_);
  EXPECT_TRUE(download(url("/server.jar"), dir_ / "server.jar"));
  captured.restore();
  EXPECT_EQ(captured.out(), "");
  EXPECT_EQ(std::filesystem::file_size(dir_ / "server.jar"), utils::http::default_body_limit + 1);
}

TEST_F(Download, ALengthBeyondSixtyFourBitsFailsBeforeTheBarAndTheFile) {
  // libcurl alone would read such a reply to the connection's end and call it whole.
  test_support::RawServer raw(
      test_support::RawServer::Transport::tls,
      "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\nConnection: close\r\n\r\n" +
          std::string(5000, 'j'));
  // The length sent above is 2^63, one more than a signed 64-bit count can hold. The old content
  // has to survive, because the reply is refused before the target is opened.
  test_support::write_file(dir_ / "server.jar", "old");
  CapturedStreams captured(dir_);
  EXPECT_FALSE(download(raw.base_url() + "/server.jar", dir_ / "server.jar"));
  captured.restore();
  EXPECT_EQ(captured.out(),
            "下载错误:invalid reply: Content-Length 9223372036854775808 does not fit a 64-bit count\n");
  EXPECT_EQ(captured.err(), "") << "no bar";
  EXPECT_EQ(test_support::read_file(dir_ / "server.jar"), "old");
}

// The whole tool, walked to the fixed link "PVP服务器" (1, 3, 1) on a pseudo-terminal of
// 80 columns, with the link on a loopback server.
class DownloadInTheTool : public testing::Test {
 protected:
  // Scripts the counter's reply before the tool starts and points both links at loopback servers.
  // The tool works in dir_, so the downloaded server.jar is looked for there.
  test_support::LaunchOptions launch() {
    nlohmann::json settings = {{"panda_url", server_.base_url() + "/server.jar"}};
    counter_.on("/get/@:Vossel-Script", ScriptedReply::text("<svg/>"));
    // The usage counter has a server of its own, so its request does not mix with the requests for
    // the jar.
    settings["usage_counter_base"] = counter_.base_url();
    test_support::LaunchOptions options = test_support::harness_launch(dir_, settings);
    options.environment["LC_ALL"] = "C.UTF-8";
    return options;
  }

  // Each answer is followed by a carriage return, the Enter key of a terminal: three menu choices,
  // then "y" to confirm.
  static constexpr std::string_view walk_and_confirm = "1\r3\r1\ry\r";
  static constexpr std::string_view reset = "\x1b[0m";
  HttpsServer server_, counter_;
  TempDir dir_;
};

TEST_F(DownloadInTheTool, BarFillsTheTerminalWidthAndStaysStanding) {
  server_.on("/server.jar", ScriptedReply::text(std::string(50000, 'p')));
  test_support::PtyProcess process(launch());
  process.type(walk_and_confirm);
  ASSERT_TRUE(process.wait_for("下载完成")) << process.output();
  const std::string& output = process.output();
  // 19 cells of description and 35 of figures leave 26 for the bar.
  const std::string first = "\r下载文件 server.jar:   0%|" + std::string(26, ' ') + "| 0.00/48.8k [00:00<?, ?B/s]";
  EXPECT_NE(output.find(first + std::string(reset)), std::string::npos) << output;
  // The last drawing is as wide, whatever room its figures leave the bar.
  const auto last_at = output.rfind("\r下载文件 server.jar: 100%|█");
  ASSERT_NE(last_at, std::string::npos) << output;
  // Cuts out the drawing alone, from after its carriage return up to the colour reset, so that
  // neither control sequence is counted in its width.
  const std::string last = output.substr(last_at + 1, output.find(reset, last_at) - last_at - 1);
  // Width is measured in terminal cells, not in bytes or characters: each of the four Chinese
  // characters in the description takes two cells.
  EXPECT_EQ(utils::unicode::east_asian_cells(last), 80u) << last;
  EXPECT_NE(last.find("█| 48.8k/48.8k [00:00<00:00, "), std::string::npos) << last;
  EXPECT_NE(output.find(last + std::string(reset) + "\n" + std::string(reset) + "下载完成"), std::string::npos)
      << output;
  EXPECT_EQ(test_support::read_file(dir_ / "server.jar"), std::string(50000, 'p'));
  process.type("\r");
  EXPECT_EQ(process.wait_exit(), 0);
}

TEST_F(DownloadInTheTool, CtrlCMidBodyReachesTheCrashHookWithoutAnErrorLine) {
  ScriptedReply reply = ScriptedReply::text(std::string(400 * 1024, 'p'));
  // 400 pieces at 10 ms each keep the body coming for about four seconds, long enough for the key
  // press to arrive in the middle.
  reply.piece_size = 1024;
  reply.piece_delay = std::chrono::milliseconds(10);
  server_.on("/server.jar", reply);
  test_support::PtyProcess process(launch());
  process.type(walk_and_confirm);
  const std::string drawing = "\r下载文件 server.jar:";
  ASSERT_TRUE(process.wait_for(drawing)) << process.output();
  // The second drawing comes once bytes have been counted: the body is under way.
  ASSERT_TRUE(process.wait_for(drawing, process.output().find(drawing) + 1)) << process.output();
  // This is the byte that Ctrl+C sends. The pseudo-terminal turns it into an interrupt signal, so
  // the path is the one a real key press takes.
  process.type("\x03");
  ASSERT_TRUE(process.wait_for("回车退出")) << process.output();
  const std::string& output = process.output();
  EXPECT_EQ(output.find("下载错误"), std::string::npos) << output;
  EXPECT_EQ(output.find("下载完成"), std::string::npos) << output;
  const auto crash_at = output.find("Quarnix脚本出现异常!!!");
  ASSERT_NE(crash_at, std::string::npos) << output;
  // Searching only the text before the crash message proves the order: the bar's line is ended
  // first, and the report starts on a fresh line.
  EXPECT_NE(output.substr(0, crash_at).rfind("]" + std::string(reset) + "\n"), std::string::npos)
      << "the bar was closed with a line end first: " << output;
  EXPECT_NE(output.find("KeyboardInterrupt", crash_at), std::string::npos) << output;
  process.type("\r");
  EXPECT_EQ(process.wait_exit(), 0);
  const std::string part = test_support::read_file(dir_ / "server.jar");
  EXPECT_GT(part.size(), 0u);
  EXPECT_LT(part.size(), 400u * 1024);
}

// Sets a resource limit of this process for the life of the object; children started
// meanwhile keep it.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    // Only the soft limit is lowered. The hard limit keeps its value, so the destructor can raise
    // the soft one again without special rights.
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~ScopedFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
  // A copy would restore the saved limit a second time, possibly while another object still relies
  // on its own limit.
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit saved_{};
};

TEST_F(DownloadInTheTool, AWritePastTheFileSizeLimitIsReportedLikeAnyFailedWrite) {
  server_.on("/server.jar", ScriptedReply::text(std::string(100000, 'f')));
  const test_support::LaunchOptions options = launch();
  // The tool starts with the signal's default and under the limit; only its own
  // readying can keep the write past the limit from killing it.
  const auto process = [&] {
    const auto saved_handler = std::signal(SIGXFSZ, SIG_DFL);
    // The lambda confines the limit to the start of the child, which inherits it. When the lambda
    // returns, the test process can write files of normal size again.
    const ScopedFileSizeLimit limit(1024);
    auto started = std::make_unique<test_support::PtyProcess>(options);
    std::signal(SIGXFSZ, saved_handler);
    return started;
  }();
  process->type(walk_and_confirm);
  ASSERT_TRUE(process->wait_for("回车退出")) << process->output();
  // Error 27 is EFBIG, which a write past the limit returns once the accompanying signal no longer
  // kills the process. It has to take the path of an ordinary failed write, without the crash
  // report.
  EXPECT_NE(process->output().find("下载错误:[Errno 27] File too large" + std::string(reset) + "\n"), std::string::npos)
      << process->output();
  EXPECT_EQ(process->output().find("Quarnix脚本出现异常"), std::string::npos) << process->output();
  process->type("\r");
  EXPECT_EQ(process->wait_exit(), 0);
  // The kernel accepts the bytes that still fit and fails the next write, so exactly 1024 of the
  // 100000 bytes remain.
  EXPECT_EQ(test_support::read_file(dir_ / "server.jar"), std::string(1024, 'f')) << "what was written stays";
}

TEST_F(DownloadInTheTool, CtrlCWhileTheTargetIsOpenedIsAnInterruptNotADownloadError) {
  server_.on("/server.jar", ScriptedReply::text("never written"));
  // Opening a FIFO that nobody reads waits until Ctrl+C.
  ASSERT_EQ(::mkfifo((dir_ / "server.jar").c_str(), 0600), 0);
  test_support::PtyProcess process(launch());
  process.type(walk_and_confirm);
  ASSERT_TRUE(process.wait_for("\r下载文件 server.jar:")) << process.output();
  // A Ctrl+C that lands before the open begins only sets the flag; the next one ends it.
  bool reported = false;
  // Five attempts of three seconds each bound the wait to about 15 seconds if the tool never
  // reacts.
  for (int attempt = 0; attempt < 5 && !reported; ++attempt) {
    process.type("\x03");
    reported = process.wait_for("回车退出", 0, std::chrono::seconds(3));
  }
  ASSERT_TRUE(reported) << process.output();
  const std::string& output = process.output();
  EXPECT_EQ(output.find("下载错误"), std::string::npos) << output;
  EXPECT_EQ(output.find("下载完成"), std::string::npos) << output;
  const auto crash_at = output.find("Quarnix脚本出现异常!!!");
  ASSERT_NE(crash_at, std::string::npos) << output;
  EXPECT_NE(output.find("KeyboardInterrupt", crash_at), std::string::npos) << output;
  // The target is not read back as in the other tests: it is a FIFO, and opening it for reading
  // would block without a writer.
  process.type("\r");
  EXPECT_EQ(process.wait_exit(), 0);
}

}  // namespace
