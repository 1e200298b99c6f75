#include "utils/download.hpp"

#include "utils/console.hpp"
#include "utils/errors.hpp"
#include "utils/http.hpp"
#include "utils/utils.hpp"

#include <fstream>

namespace utils {

void download_file(const Settings& settings, const std::string& url, const std::string& local_filepath) {
  try {
    http::Request request;
    request.url = url;
    request.ca_file = settings.ca_file;
    http::StreamedReply reply(request);
    http::raise_for_status(reply.head());
    std::ofstream file(local_filepath, std::ios::binary | std::ios::trunc);
    char chunk[8192];
    while (const std::size_t n = reply.read(chunk)) file.write(chunk, static_cast<std::streamsize>(n));
  } catch (...) {
    if (!is_ordinary(std::current_exception())) throw;
    try {
      throw;
    } catch (const std::exception& error) {
      console::print_line(std::string("下载错误:") + error.what());
    }
  }
}

void download(const std::string& url, const std::string& local_filepath) {
  download_file(readied_settings(), url, local_filepath);
}

}  // namespace utils
