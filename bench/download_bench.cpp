// Download throughput and memory: `download()` against `curl -o`, on a loopback HTTPS
// server that makes its body up as it goes, so the server holds no file in memory.
//
//   download_bench [runs-per-size]     compare, for 16 MiB and 1 GiB
//   download_bench fetch URL PATH CA   one download in this process (used by the above)
//   download_bench serve               serve until killed, for profiling a fetch by hand
//
// Each download runs in its own process, started the same way for both clients, and the
// two alternate so that neither gets the warmer machine. The peak resident memory is the
// download process's own high-water mark (VmHWM), which, unlike ru_maxrss, does not
// inherit the pages of the process that started it. CPU time (user + system) is shown
// too: it is steadier than wall time on a busy machine. The files go to the temporary
// folder (TMPDIR); a memory-backed one such as /dev/shm keeps disk write-back out of the
// figures.

#include "utils/download.hpp"
#include "utils/http.hpp"

#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

#include <httplib.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr std::uint64_t mebibyte = 1024 * 1024;

// Serves "/<bytes>" as that many bytes of a repeating pattern, with a Content-Length.
class PatternServer {
 public:
  PatternServer()
      : server_(test_support::TestCertificates::shared().certificate_file().c_str(),
                test_support::TestCertificates::shared().key_file().c_str()) {
    for (std::size_t i = 0; i < block_.size(); ++i) block_[i] = static_cast<char>('a' + i % 26);
    server_.Get(R"(/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
      const std::uint64_t size = std::stoull(request.matches[1]);
      response.set_content_provider(size, "application/octet-stream",
                                    [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      const std::size_t from = offset % block_.size();
                                      const std::size_t piece = std::min(length, block_.size() - from);
                                      return sink.write(block_.data() + from, piece);
                                    });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind the benchmark server");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~PatternServer() {
    server_.stop();
    thread_.join();
  }

  std::string url(std::uint64_t size) const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + std::to_string(size);
  }

 private:
  std::array<char, 256 * 1024> block_{};
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;
  std::string output;  // what the process wrote to standard output
};

// Runs `argv` with standard output into `output_file` and standard error discarded.
Run run_timed(const std::vector<std::string>& argv, const std::filesystem::path& output_file) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
  run.output = test_support::read_file(output_file);
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void require_size(const std::filesystem::path& file, std::uint64_t size, const std::string& who) {
  if (std::filesystem::file_size(file) != size) throw std::runtime_error(who + " wrote a file of the wrong size");
  std::filesystem::remove(file);
}

void compare(const std::string& self, const PatternServer& server, std::uint64_t size, int runs) {
  test_support::TempDir dir;
  const auto target = dir / "download.bin";
  const auto output = dir / "output.txt";
  const std::string url = server.url(size);
  const std::string& ca = test_support::TestCertificates::shared().ca_file();
  const std::vector<std::string> ours = {self, "fetch", url, target.string(), ca};
  const std::vector<std::string> curl = {"curl", "-sS", "--fail", "--cacert", ca, "-o", target.string(), url};

  std::vector<double> our_times, curl_times, our_cpu, curl_cpu;
  long peak_kib = 0;
  for (int i = -1; i < runs; ++i) {  // the first round warms caches and is not counted
    const Run mine = run_timed(ours, output);
    require_size(target, size, "download()");
    if (mine.output.rfind("VmHWM", 0) != 0) throw std::runtime_error("download() reported: " + mine.output);
    const Run theirs = run_timed(curl, output);
    require_size(target, size, "curl");
    if (i < 0) continue;
    our_times.push_back(mine.seconds);
    curl_times.push_back(theirs.seconds);
    our_cpu.push_back(mine.cpu_seconds);
    curl_cpu.push_back(theirs.cpu_seconds);
    peak_kib = std::max(peak_kib, std::stol(mine.output.substr(mine.output.find_first_of("0123456789"))));
  }
  const double our_median = median(our_times);
  const double curl_median = median(curl_times);
  std::printf(
      "%6llu MiB x%d  wall: download() %.3f s, curl %.3f s, ratio %.3f  cpu: %.3f s, %.3f s  "
      "peak RSS of download() %.1f MiB\n",
      static_cast<unsigned long long>(size / mebibyte), runs, our_median, curl_median, our_median / curl_median,
      median(our_cpu), median(curl_cpu), static_cast<double>(peak_kib) / 1024);
  std::fflush(stdout);
}

// The child side: one download, then its own memory high-water mark on standard output.
int fetch(const std::string& url, const std::string& path, const std::string& ca_file) {
  utils::http::global_init();
  utils::Settings settings = utils::built_in_settings();
  settings.ca_file = ca_file;
  utils::download_file(settings, url, path);
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM", 0) == 0) std::printf("%s\n", line.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 5 && std::string(argv[1]) == "fetch") return fetch(argv[2], argv[3], argv[4]);
    if (argc == 2 && std::string(argv[1]) == "serve") {
      PatternServer server;
      std::printf("%s %s\n", server.url(1024 * mebibyte).c_str(), test_support::TestCertificates::shared().ca_file().c_str());
      std::fflush(stdout);
      pause();
      return 0;
    }
    const int runs = argc > 1 ? std::stoi(argv[1]) : 5;
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
      unsetenv(name);
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    PatternServer server;
    compare(self, server, 16 * mebibyte, runs * 2 + 1);
    compare(self, server, 1024 * mebibyte, runs);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "download_bench: %s\n", error.what());
    return 1;
  }
}
