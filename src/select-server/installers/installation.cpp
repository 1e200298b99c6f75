/*
 * Holds the steps that installers share: vetting the typed version, building mirror URLs and file
 * names, and the final stretch of checking, running and removing. `run_installer_and_clean_up`
 * expects both files to be in place already. It holds back whatever the check or the run throws
 * until both are removed, and then throws it on. A failed check or run that throws nothing comes
 * back as an outcome instead.
 */
#include "select-server/installers/installation.hpp"

#include "select-server/process.hpp"

#include "utils/console.hpp"
#include "utils/http.hpp"
#include "utils/untrusted_text.hpp"
#include "utils/utils.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace select_server::installers {
namespace {

// The version as the error shows it; a NUL would vanish on the console.
std::string quoted(const std::string& version) {
  std::string shown = "\"";
  for (const char c : version) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown.push_back(c);
    }
  }
  return shown + "\"";
}

void remove_file(const std::string& path, const std::exception_ptr& held) {
  // A file already gone is an error too, since `unlink` then fails.
  if (::unlink(path.c_str()) == 0) return;
  RemovalError error("cannot remove '" + path + "': " + std::strerror(errno));
  // `held` is null unless an earlier step threw; otherwise it travels along, as this error
  // replaces it.
  error.set_context(held);
  throw error;
}

// Steps that end in an outcome line; every failure but a failed check or run escapes.
Outcome verify_and_run(const std::string& installer_file, const ReferenceUrl& reference_url,
                       const std::string& ca_file) {
  // Must come before the run: a jar that fails the check is never started.
  if (const auto failure = verification_failure(installer_file, reference_url, ca_file)) {
    // The reason may quote the reference server's reply.
    utils::console::print_error_line("安装器校验失败:" + utils::escape_untrusted(*failure));
    utils::console::print_line("安装失败");
    return Outcome::failed;
  }
  const process::Ending ending = process::run({"java", "-jar", installer_file, "--installServer"});
  utils::console::print_line(ending.succeeded() ? "安装完成,开始清理" : "安装失败");
  return outcome_of(ending.succeeded());
}

}  // namespace

void refuse_unsafe_version(const std::string& version) {
  // A later finding overwrites an earlier one: `a/` followed by a NUL is reported for the NUL.
  const char* problem = nullptr;
  if (version.find('/') != std::string::npos) problem = "it contains \"/\"";
  if (version.find('\0') != std::string::npos) problem = "it contains a NUL character";
  if (version == "." || version == "..") problem = "it names a folder";
  if (problem != nullptr) {
    throw UnsafeVersion("the version " + quoted(version) + " cannot be part of a file name: " + problem);
  }
}

std::string server_jar_file(const std::string& version) { return "minecraft_server." + version + ".jar"; }

std::string mirror_url(const std::string& base, std::string_view before, const std::string& segment,
                       std::string_view after) {
  // Only `segment` is encoded; `before` and `after` go in as they are, so their slashes survive.
  return base + std::string(before) + utils::http::encode_path_segment(segment) + std::string(after);
}

void download_server_jar(const Endpoints& endpoints, const std::string& version) {
  utils::download(mirror_url(endpoints.mirror_base, "/version/", version, "/server"), server_jar_file(version));
}

Outcome run_installer_and_clean_up(const std::string& installer_file, const std::string& jar_file,
                                   const ReferenceUrl& reference_url, const std::string& ca_file) {
  std::exception_ptr held;
  // This first value is never returned: either the run replaces it or an exception leaves the
  // function.
  Outcome outcome = Outcome::failed;
  try {
    outcome = verify_and_run(installer_file, reference_url, ca_file);
  } catch (...) {
    held = std::current_exception();
  }
  remove_file(installer_file, held);
  remove_file(jar_file, held);
  if (held) std::rethrow_exception(held);
  return outcome;
}

}  // namespace select_server::installers
