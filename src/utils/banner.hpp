#pragma once
// The banner and the usage-counter request that follows it.

#include "utils/settings.hpp"

namespace utils {

/// Prints the four banner lines, then sends the usage-counter request, whose reply is
/// dropped whatever its status. A request that gets no reply propagates its failure.
void print_banner_and_count(const Settings& settings);

}  // namespace utils
