/*
 * Turns an exception that nobody handled into a printed report and an exit status. run_guarded
 * covers the body it is given and on_terminate covers what reaches std::terminate; both go through
 * run_hook once install_crash_hook has run. The report is built recursively, with the earlier
 * errors of a chain above the later ones, and exception_hook prints it through the console layer.
 * If the hook itself fails, both errors are written to standard error past that layer.
 */
#include "utils/crash.hpp"

#include "utils/console.hpp"
#include "utils/errors.hpp"
#include "utils/prompts.hpp"

#include <boost/stacktrace.hpp>

#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace utils {
namespace {

// The crash hook slot: empty until the last step of readying the library.
bool hook_installed = false;

constexpr std::string_view cause_separator =
    "\nThe above exception was the direct cause of the following exception:\n\n";
constexpr std::string_view context_separator =
    "\nDuring handling of the above exception, another exception occurred:\n\n";

void append_stack(std::ostringstream& out, const boost::stacktrace::stacktrace& stack) {
  out << "Traceback (most recent call last):\n";
  // The frames of the C runtime around main tell the user nothing.
  std::size_t outermost = stack.size();
  for (std::size_t i = 0; i < stack.size(); ++i) {
    if (stack[i].name() == "main") outermost = i + 1;
  }
  // The stack lists its innermost frame first, so counting down puts the most recent call last.
  // With frames g, f, main and one runtime frame, outermost is 3 and the output is main, f, g.
  // Without a main the whole stack is printed.
  for (std::size_t i = outermost; i-- > 0;) {
    const auto& frame = stack[i];
    std::string name = frame.name();
    if (name.empty()) name = "??";
    out << "  at " << name;
    if (const std::string file = frame.source_file(); !file.empty()) {
      out << " (" << file << ':' << frame.source_line() << ')';
    }
    out << '\n';
  }
}

void append_report(std::ostringstream& out, const std::exception_ptr& error);

void append_std_report(std::ostringstream& out, const std::exception& error) {
  // The null check protects the rethrow in append_report: nested_ptr() is null when the object was
  // built while no exception was being handled.
  if (const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
      nested != nullptr && nested->nested_ptr() != nullptr) {
    append_report(out, nested->nested_ptr());
    out << cause_separator;
  }
  if (const auto* own = dynamic_cast<const Error*>(&error)) {
    if (own->context() != nullptr) {
      append_report(out, own->context());
      out << context_separator;
    }
    append_stack(out, own->stack());
  } else {
    out << "(no call stack was recorded for this error)\n";
  }
  out << kind_of(error);
  if (const std::string_view message = error.what(); !message.empty()) out << ": " << message;
  out << '\n';
}

void append_report(std::ostringstream& out, const std::exception_ptr& error) {
  try {
    // Rethrowing is the way to reach the type and message behind an exception_ptr. The pointer
    // must not be null.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    append_std_report(out, e);
  } catch (const ExitRequest& e) {
    out << "ExitRequest: " << e.status << '\n';
  } catch (...) {
    out << "(no call stack was recorded for this error)\nunknown error\n";
  }
}

// The platform's own report goes straight to standard error: it must not depend on
// the layer that may itself be failing.
void write_plain(std::string_view text) {
  try {
    console::write_all(STDERR_FILENO, text);
  } catch (...) {
  }
}

int hook_failed(const std::exception_ptr& first, const std::exception_ptr& second) {
  write_plain("Error in the crash hook:\n" + format_report(second) + "\nOriginal error was:\n" +
              format_report(first));
  return 1;
}

// Runs the hook and turns its end into the process's exit status.
int run_hook(const std::exception_ptr& error) {
  try {
    exception_hook(error);
  } catch (const ExitRequest& request) {
    return request.status;
  } catch (...) {
    // Any other exception out of the hook, such as a failed console write, ends here with status
    // 1.
    return hook_failed(error, std::current_exception());
  }
}

[[noreturn]] void on_terminate() {
  const std::exception_ptr error = std::current_exception();
  if (error == nullptr) {
    write_plain("terminate called without an active exception\n");
    std::exit(1);
  }
  // std::exit runs the atexit handlers, so the colour reset arranged by console::start still
  // happens.
  std::exit(run_hook(error));
}

}  // namespace

std::string format_report(const std::exception_ptr& error) {
  std::ostringstream out;
  append_report(out, error);
  return out.str();
}

void exception_hook(const std::exception_ptr& error) {
  console::print_line("\x1b[91mQuarnix脚本出现异常!!!\x1b[0m");
  console::write(console::Stream::err, format_report(error));
  exit_();
}

void install_crash_hook() {
  std::set_terminate(on_terminate);
  hook_installed = true;
}

int run_guarded(const std::function<void()>& body) {
  try {
    body();
    return 0;
  } catch (const ExitRequest& request) {
    return request.status;
  } catch (...) {
    // Until install_crash_hook has run, the report goes out plainly and the status is 1.
    if (!hook_installed) {
      write_plain(format_report(std::current_exception()));
      return 1;
    }
    return run_hook(std::current_exception());
  }
}

}  // namespace utils
