#pragma once
// The fixed menu tree of server cores.

#include "select-server/nodes.hpp"
#include "select-server/settings.hpp"

#include <memory>

namespace select_server {

/// Builds the whole tree once; nothing is printed, read or sent.
std::unique_ptr<SelectTree> build_tree(const Settings& settings);

}  // namespace select_server
