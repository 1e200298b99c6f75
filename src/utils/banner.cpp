/*
 * Prints four bright green lines from fixed labels and the settings, then sends one HTTP request
 * to the counter address. The printing comes first, so the banner is out even when the request
 * throws.
 */
#include "utils/banner.hpp"

#include "utils/console.hpp"
#include "utils/http.hpp"

#include <string>

namespace utils {
namespace {

void print_green(std::string_view label, std::string_view text) {
  std::string line = "\x1b[92m";
  line += label;
  line += text;
  // Resets the colour, or later terminal output would stay green.
  line += "\x1b[0m";
  console::print_line(line);
}

}  // namespace

void print_banner_and_count(const Settings& settings) {
  print_green("", "MinecraftQuarnix脚本");
  print_green("作者:", settings.author_name);
  print_green("仓库地址:", settings.repository_address);
  print_green("", settings.banner_line4);

  http::Request request;
  request.url = settings.usage_counter_base + "/get/@:Vossel-Script";
  request.ca_file = settings.ca_file;
  http::get_and_drop_body(request);
}

}  // namespace utils
