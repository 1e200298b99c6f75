#include "select-server/sources/whole_number.hpp"

#include "select-server/json_request.hpp"

#include <nlohmann/json.hpp>

namespace select_server {
namespace {

/// Compares two runs of decimal digits without leading zeros by their values.
bool magnitude_less(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

std::optional<std::string> whole_number_text(const nlohmann::json& value) {
  if (is_whole_number(value)) return compact_json(value);
  return std::nullopt;
}

std::string expect_whole_number(const nlohmann::json& value, std::string_view what) {
  if (auto digits = whole_number_text(value)) return std::move(*digits);
  // A number is short enough to show; anything else is named by its kind.
  const std::string found = value.is_number() ? compact_json(value) : json_type_name(value);
  throw JsonError("expected a whole number for '" + std::string(what) + "', got " + found);
}

bool whole_number_less(std::string_view a, std::string_view b) {
  const bool a_negative = a.starts_with('-');
  const bool b_negative = b.starts_with('-');
  if (a_negative != b_negative) return a_negative;
  if (a_negative) return magnitude_less(b.substr(1), a.substr(1));
  return magnitude_less(a, b);
}

}  // namespace select_server
