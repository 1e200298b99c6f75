// Loads and dumps one YAML file with the default loader and dumper, as the updater
// would, and reports the best times and the peak memory of the process; or, with
// --updater, runs one real update of FILE (with the library readied first when --ready
// follows) and reports the peak memory of that.
// Usage: yaml_bench INPUT OUTPUT [REPEATS] | yaml_bench --updater FILE [--ready];
// bench/yaml_bench.py runs it against PyYAML.

#include "utils/config/text_file.hpp"
#include "utils/config/updater.hpp"
#include "utils/config/yaml.hpp"
#include "utils/settings.hpp"
#include "utils/utils.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

std::string read_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// VmHWM belongs to this program's memory map alone; getrusage would also count the
// peak of the process that started it, which exec does not reset.
long peak_kib() {
  long peak = -1;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) peak = std::atol(line.c_str() + 6);
  }
  return peak;
}

int run_updater(const char* file, bool ready) {
  if (ready) utils::ready(utils::built_in_settings());
  utils::handler(file)([](utils::Value&) {})();
  std::printf("{\"peak_rss_kib\": %ld}\n", peak_kib());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "--updater") {
    return run_updater(argv[2], argc > 3 && std::string_view(argv[3]) == "--ready");
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT [REPEATS] | %s --updater FILE [--ready]\n", argv[0], argv[0]);
    return 2;
  }
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 5;
  const std::string bytes = read_bytes(argv[1]);
  double best_load = 1e9;
  double best_dump = 1e9;
  std::string output;
  for (int i = 0; i < repeats; ++i) {
    utils::TextFile input(argv[1], bytes);
    auto start = std::chrono::steady_clock::now();
    const utils::Value data = utils::yaml::load_file(input);
    best_load = std::min(best_load, seconds_since(start));
    utils::TextFile written(argv[2]);
    start = std::chrono::steady_clock::now();
    utils::yaml::dump_file(data, written);
    best_dump = std::min(best_dump, seconds_since(start));
    output.clear();
    output.shrink_to_fit();
    output = written.bytes();
  }
  std::ofstream(argv[2], std::ios::binary) << output;
  // One JSON line for the driver script (benchmark output goes to the terminal directly).
  std::printf("{\"load_seconds\": %.6f, \"dump_seconds\": %.6f, \"peak_rss_kib\": %ld, \"input_bytes\": %zu}\n",
              best_load, best_dump, peak_kib(), bytes.size());
  return 0;
}
