#pragma once
// Server properties files: lines of key, "=", value, and comment lines that begin with
// "#". No escapes and no continuation lines.

#include "utils/config/text_file.hpp"
#include "utils/config/value.hpp"

namespace utils {

struct ServerPropLoader {
  /// Reads every line from the position of `fp` into a map of text to text, in the
  /// order in which keys first occur (a repeated key takes its last value). A key is
  /// everything before the first "=", a value everything after it without white space
  /// at its ends. A line that is no comment and holds no "=" fails the whole load.
  static Value load(TextFile& fp);

  /// Writes one line key "=" value "\n" per entry of the map `data`, in its order;
  /// true/false as "true"/"false", null as nothing, numbers in decimal, floats in their
  /// shortest form that reads back the same, lists, maps, sets and bytes on one line
  /// in YAML flow form. A key that holds "=" or a line break, or a value that holds a
  /// line break, fails the dump with utils::Error, as the file could not keep it.
  static void dump(const Value& data, TextFile& fp);
};

}  // namespace utils
