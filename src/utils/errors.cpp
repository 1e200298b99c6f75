#include "utils/errors.hpp"

#include <boost/core/demangle.hpp>

#include <cstring>
#include <typeinfo>

namespace utils {

// The frame of this constructor is left out: the stack ends where the error was made.
Error::Error(const std::string& message) : std::runtime_error(message), stack_(1, static_cast<std::size_t>(-1)) {}

OsError::OsError(int error_number, const std::string& path)
    : Error("[Errno " + std::to_string(error_number) + "] " + std::strerror(error_number) +
            (path.empty() ? "" : ": '" + path + "'")) {}

bool is_ordinary(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const KeyboardInterrupt&) {
    return false;
  } catch (const ExitRequest&) {
    return false;
  } catch (...) {
    return true;
  }
}

std::string kind_of(const std::exception& error) {
  std::string name = boost::core::demangle(typeid(error).name());
  // Nested wrappers made by std::throw_with_nested carry the outer type's name too.
  if (const auto open = name.find('<'); open != std::string::npos) {
    name = name.substr(open + 1, name.rfind('>') - open - 1);
  }
  if (const auto colon = name.rfind("::"); colon != std::string::npos) {
    name = name.substr(colon + 2);
  }
  return name;
}

}  // namespace utils
