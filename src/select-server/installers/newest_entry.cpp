#include "select-server/installers/newest_entry.hpp"

#include "select-server/json_request.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <vector>

namespace select_server::installers {
namespace {

struct BuildVersion {
  std::vector<std::string_view> runs;
  std::optional<std::string_view> suffix;
};

BuildVersion parse(std::string_view version, std::string_view game_version) {
  version = without_game_version(version, game_version);
  BuildVersion parsed;
  const std::size_t dash = version.find('-');
  if (dash != std::string_view::npos) parsed.suffix = version.substr(dash + 1);
  std::string_view numeric = version.substr(0, dash);
  while (true) {
    const std::size_t dot = numeric.find('.');
    parsed.runs.push_back(numeric.substr(0, dot));
    if (dot == std::string_view::npos) break;
    numeric.remove_prefix(dot + 1);
  }
  return parsed;
}

bool all_digits(std::string_view run) {
  return !run.empty() && std::all_of(run.begin(), run.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Negative, zero or positive as run `a` ranks below, with or above run `b`.
int compare_runs(std::string_view a, std::string_view b) {
  const bool a_digits = all_digits(a);
  const bool b_digits = all_digits(b);
  if (a_digits != b_digits) return a_digits ? 1 : -1;
  if (!a_digits) return a.compare(b);
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

int compare_numeric(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (const int order = compare_runs(a[i], b[i]); order != 0) return order;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool is_for(const nlohmann::json& entry, const std::string& game_version) {
  if (!entry.is_object()) return false;
  const auto mcversion = entry.find("mcversion");
  return mcversion != entry.end() && mcversion->is_string() && mcversion->get_ref<const std::string&>() == game_version;
}

}  // namespace

std::string_view without_game_version(std::string_view version, std::string_view game_version) {
  if (!game_version.empty() && version.starts_with(game_version) && version.substr(game_version.size()).starts_with('-')) {
    version.remove_prefix(game_version.size() + 1);
  }
  return version;
}

bool build_version_less(std::string_view a, std::string_view b, std::string_view game_version) {
  const BuildVersion left = parse(a, game_version);
  const BuildVersion right = parse(b, game_version);
  if (const int order = compare_numeric(left.runs, right.runs); order != 0) return order < 0;
  if (!left.suffix || !right.suffix) return left.suffix.has_value() && !right.suffix.has_value();
  // Byte order of UTF-8 text is its code point order.
  return left.suffix->compare(*right.suffix) < 0;
}

const nlohmann::json& newest_entry(const nlohmann::json& entries, const std::string& game_version) {
  element(entries, 0);  // an empty list fails as it always did
  const nlohmann::json* newest = nullptr;
  std::string newest_version;
  for (const auto& entry : entries) {
    if (!is_for(entry, game_version)) continue;
    std::string version = text(member(entry, "version"), "version");
    if (newest == nullptr || build_version_less(newest_version, version, game_version)) {
      newest = &entry;
      newest_version = std::move(version);
    }
  }
  if (newest == nullptr) throw JsonError("no entry of the list is for the game version '" + game_version + "'");
  return *newest;
}

}  // namespace select_server::installers
