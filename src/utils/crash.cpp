#include "utils/crash.hpp"

#include "utils/call_stack.hpp"
#include "utils/console.hpp"
#include "utils/errors.hpp"
#include "utils/prompts.hpp"
#include "utils/untrusted_text.hpp"

#include <boost/stacktrace.hpp>

#include <cstdlib>
#include <sstream>
#include <typeinfo>
#include <unistd.h>

namespace utils {
namespace {

// The crash hook slot: empty until the last step of readying the library.
bool hook_installed = false;

constexpr std::string_view cause_separator =
    "\nThe above exception was the direct cause of the following exception:\n\n";
constexpr std::string_view context_separator =
    "\nDuring handling of the above exception, another exception occurred:\n\n";

// Where our code met an error: the stack it recorded and the type of the error that
// recorded it.
struct RecordedAt {
  const boost::stacktrace::stacktrace& stack;
  const std::type_info& type;
};

void append_stack(std::ostringstream& out, const RecordedAt& recorded) {
  out << "Traceback (most recent call last):\n" << format_call_stack(recorded.stack, recorded.type);
}

void append_report(std::ostringstream& out, const std::exception_ptr& error, const RecordedAt* wrapped_at);

void append_std_report(std::ostringstream& out, const std::exception& error, const RecordedAt* wrapped_at) {
  const auto* own = dynamic_cast<const Error*>(&error);
  if (const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
      nested != nullptr && nested->nested_ptr() != nullptr) {
    if (own != nullptr) {
      const RecordedAt wrapper{own->stack(), typeid(error)};
      append_report(out, nested->nested_ptr(), &wrapper);
    } else {
      append_report(out, nested->nested_ptr(), nullptr);
    }
    out << cause_separator;
  }
  if (own != nullptr) {
    if (own->context() != nullptr) {
      append_report(out, own->context(), nullptr);
      out << context_separator;
    }
    append_stack(out, RecordedAt{own->stack(), typeid(error)});
  } else if (wrapped_at != nullptr) {
    // A library's error records no stack; ours, made where we wrapped it, is the
    // nearest one: the library was called from its innermost frame.
    append_stack(out, *wrapped_at);
    out << "  (raised inside a library called from the frame above)\n";
  } else {
    out << "(no call stack was recorded for this error)\n";
  }
  out << kind_of(error);
  // Messages quote what servers sent.
  if (const std::string_view message = error.what(); !message.empty()) out << ": " << escape_untrusted(message);
  out << '\n';
}

void append_report(std::ostringstream& out, const std::exception_ptr& error, const RecordedAt* wrapped_at) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    append_std_report(out, e, wrapped_at);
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
  append_report(out, error, nullptr);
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
