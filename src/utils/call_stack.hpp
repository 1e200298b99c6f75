#pragma once
// The call stack of an error report, as the user reads it.

#include <boost/stacktrace.hpp>

#include <string>
#include <typeinfo>

namespace utils {

/// One "  at name (path:line)" line per frame, from the outermost call (`main`) down to
/// the point of failure. The frames of the error machinery itself (the constructors of
/// `recorded_by` and of its bases, the wrapping helper) are left out, and source paths
/// are shown from the source root.
std::string format_call_stack(const boost::stacktrace::stacktrace& stack, const std::type_info& recorded_by);

}  // namespace utils
