/*
 * Derives versions from CI job names and links from a job's last completed build. `job_prefix`
 * ties both ways together: job "Mohist-1.20.1" is listed as "1.20.1", and `job_path` turns that
 * back into "/job/MohistMC/job/Mohist-1.20.1". A link costs a request of its own, because the
 * artifact's path is known only from the build.
 */
#include "select-server/sources/mohist.hpp"

#include "utils/http.hpp"
#include "utils/unicode.hpp"

namespace select_server {
namespace {

constexpr std::string_view job_prefix = "Mohist-";

// The path of the version's job, below which its builds live.
std::string job_path(const std::string& version) {
  return "/job/MohistMC/job/" + utils::http::encode_path_segment(std::string(job_prefix) + version);
}

}  // namespace

Mohist::Mohist(const Settings& settings)
    : SelectNode("MC 版本 1.16.5+", VersionMap{}), api_{settings.mohist_ci_base, settings.utils.ca_file} {}

std::optional<std::string> mohist_version_of(std::string_view job_name) {
  if (!job_name.starts_with(job_prefix)) return std::nullopt;
  // The prefix test must come first: it guarantees a last character for `back()`. A bare "Mohist-"
  // ends in a hyphen and fails here, so no empty version gets out.
  if (!utils::unicode::has_digit_value(utils::unicode::code_points(job_name).back())) return std::nullopt;
  return utils::unicode::drop_first(job_name, utils::unicode::length(job_prefix));
}

std::vector<std::string> Mohist::get_version_list() {
  const nlohmann::json reply = api_.get("/job/MohistMC/api/json");
  std::vector<std::string> versions;
  for (const auto& job : walkable_list(member(reply, "jobs"), "jobs")) {
    if (auto version = mohist_version_of(text(member(job, "name"), "name"))) versions.push_back(std::move(*version));
  }
  return versions;
}

Url Mohist::get_url_by_version(const std::string& ver) {
  const std::string build_path = job_path(ver) + "/lastCompletedBuild";
  const nlohmann::json build = api_.get(build_path + "/api/json");
  const nlohmann::json& artifact = element(member(build, "artifacts"), 0, "artifacts");
  // Not passed through `encode_path_segment`, so slashes inside the relative path stay separators.
  return api_.base + build_path + "/artifact/" + plain_text(member(artifact, "relativePath"));
}

}  // namespace select_server
