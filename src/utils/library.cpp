#include "utils/utils.hpp"

#include "utils/banner.hpp"
#include "utils/console.hpp"
#include "utils/http.hpp"
#include "utils/interrupt.hpp"

#include <unicode/uclean.h>
#include <yaml.h>

#include <csignal>
#include <fcntl.h>
#include <optional>

namespace utils {
namespace {

// Fixed once by `ready`; read by the public operations whose signatures take no settings.
std::optional<Settings> library_settings;

void require_standard_streams() {
  constexpr const char* names[] = {"standard input", "standard output", "standard error"};
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) throw StartupError(std::string(names[fd]) + " is not open");
  }
  // A closed reader on a pipe, or a write past the file-size limit, should fail the
  // write (and be reported as such), not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void require_unicode_data() {
  UErrorCode status = U_ZERO_ERROR;
  u_init(&status);
  if (U_FAILURE(status)) throw StartupError(std::string("cannot load ICU's character data: ") + u_errorName(status));
}

void require_yaml_reader() {
  yaml_parser_t parser;
  if (yaml_parser_initialize(&parser) == 0) throw StartupError("cannot ready the YAML reader");
  yaml_parser_delete(&parser);
}

}  // namespace

void ready(const Settings& settings) {
  require_standard_streams();
  interrupt::install();
  http::global_init();
  require_unicode_data();
  require_yaml_reader();
  // Warnings: none of the libraries in use writes to the console unless asked to
  // (libcurl's verbose mode stays off in every transfer), so nothing further is needed
  // to keep them off the screen.
  console::start();
  library_settings = settings;
  install_crash_hook();
}

const Settings& readied_settings() {
  if (!library_settings) throw Error("the helper library has not been readied");
  return *library_settings;
}

void script_license() { print_banner_and_count(readied_settings()); }

}  // namespace utils
