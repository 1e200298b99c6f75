#include "utils/call_stack.hpp"

#include <boost/core/demangle.hpp>

#include <cxxabi.h>

#include <sstream>
#include <vector>

namespace utils {
namespace {

// Source paths are shown from the source root: the build machine's folders tell the
// user nothing.
std::string shown_path(std::string file) {
  constexpr std::string_view root = SELECT_SERVER_SOURCE_ROOT "/";
  if (file.starts_with(root)) file.erase(0, root.size());
  return file;
}

std::string simple_name(const std::string& type) {
  const std::size_t colon = type.rfind("::");
  return colon == std::string::npos ? type : type.substr(colon + 2);
}

// The error machinery's own frames (the constructors of the error's type and its
// bases, the wrapping helper) stand innermost; the stack should end where the error
// was raised. An inherited constructor is named after the base it comes from.
bool is_machinery(const std::string& frame_name, const std::vector<std::string>& error_types) {
  if (frame_name.starts_with("void utils::rethrow_as<")) return true;
  for (const std::string& type : error_types) {
    if (!frame_name.starts_with(type + "::")) continue;
    for (const std::string& constructor_of : error_types) {
      if (frame_name.starts_with(type + "::" + simple_name(constructor_of) + "(")) return true;
    }
  }
  return false;
}

// The demangled names of `type` and of all its base classes, read from the C++ ABI's
// type information.
void collect_class_names(const std::type_info& type, std::vector<std::string>& names, int depth) {
  // Error hierarchies are shallow; the bound only guards against a malformed graph.
  if (depth > 32) return;
  names.push_back(boost::core::demangle(type.name()));
  if (const auto* single = dynamic_cast<const abi::__si_class_type_info*>(&type)) {
    collect_class_names(*single->__base_type, names, depth + 1);
  } else if (const auto* multiple = dynamic_cast<const abi::__vmi_class_type_info*>(&type)) {
    for (unsigned i = 0; i < multiple->__base_count; ++i) {
      collect_class_names(*multiple->__base_info[i].__base_type, names, depth + 1);
    }
  }
}

std::vector<std::string> class_and_base_names(const std::type_info& type) {
  std::vector<std::string> names;
  collect_class_names(type, names, 0);
  return names;
}

}  // namespace

std::string format_call_stack(const boost::stacktrace::stacktrace& stack, const std::type_info& recorded_by) {
  std::ostringstream out;
  const std::vector<std::string> error_types = class_and_base_names(recorded_by);
  std::size_t innermost = 0;
  while (innermost < stack.size() && is_machinery(stack[innermost].name(), error_types)) ++innermost;
  // The frames of the C runtime around main tell the user nothing.
  std::size_t outermost = stack.size();
  for (std::size_t i = 0; i < stack.size(); ++i) {
    if (stack[i].name() == "main") outermost = i + 1;
  }
  for (std::size_t i = outermost; i-- > innermost;) {
    const auto& frame = stack[i];
    std::string name = frame.name();
    if (name.empty()) name = "??";
    out << "  at " << name;
    if (const std::string file = frame.source_file(); !file.empty()) {
      out << " (" << shown_path(file) << ':' << frame.source_line() << ')';
    }
    out << '\n';
  }
  return out.str();
}

}  // namespace utils
