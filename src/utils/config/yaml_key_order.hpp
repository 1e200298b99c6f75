#pragma once
// The order in which the dumper writes map keys: ascending where all keys of a map
// compare with one another (text with text by code point; whole numbers, floats and
// true/false by value; bytes with bytes; dates with dates; timestamps with timestamps
// of the same kind, with or without an offset), otherwise the map's own order.

#include "utils/config/value.hpp"

#include <vector>

namespace utils::yaml {

/// Positions 0..count-1 of `keys` in the order to write them.
std::vector<std::size_t> key_order(const std::vector<const Value*>& keys);

}  // namespace utils::yaml
