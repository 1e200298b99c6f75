#pragma once
// The whole run of the tool: its start order and one selection.

#include "select-server/settings.hpp"

namespace select_server {

/// Runs the tool once with `settings` and returns the process's exit status.
int run(const Settings& settings);

}  // namespace select_server
