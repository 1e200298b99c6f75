// Loads and dumps one YAML file with the default loader and dumper, as the updater
// would, and reports the best times and the peak memory of the process.
// Usage: yaml_bench INPUT OUTPUT [REPEATS]; bench/yaml_bench.py runs it against PyYAML.

#include "utils/config/text_file.hpp"
#include "utils/config/yaml.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT [REPEATS]\n", argv[0]);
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
  // VmHWM belongs to this program's memory map alone; getrusage would also count the
  // peak of the process that started it, which exec does not reset.
  long peak_kib = -1;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) peak_kib = std::atol(line.c_str() + 6);
  }
  // One JSON line for the driver script (benchmark output goes to the terminal directly).
  std::printf("{\"load_seconds\": %.6f, \"dump_seconds\": %.6f, \"peak_rss_kib\": %ld, \"input_bytes\": %zu}\n",
              best_load, best_dump, peak_kib, bytes.size());
  return 0;
}
