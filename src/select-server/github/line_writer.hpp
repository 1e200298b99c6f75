#pragma once
// The GitHub client's own lines go straight to standard error, not through the
// terminal colour layer.

#include <string_view>

namespace select_server::github {

/// Takes hold of standard error for the client's lines. Called once while the tool
/// readies its facilities, before the colour layer starts.
void ready_line_writer();

/// Writes `line` and a line end to the standard error held (or, before
/// `ready_line_writer`, to standard error as it is).
void write_error_line(std::string_view line);

}  // namespace select_server::github
