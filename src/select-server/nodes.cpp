#include "select-server/nodes.hpp"

#include "utils/utils.hpp"

namespace select_server {

void VersionMap::insert(const std::string& version, const std::string& url) {
  // The first URL of a version wins; a duplicate changes neither container.
  if (contains(version)) return;
  // The size before the append is the new entry's position, so the index must be filled first.
  index_.emplace(version, entries_.size());
  entries_.emplace_back(version, url);
}

const std::string& VersionMap::at(const std::string& version) const {
  const auto found = index_.find(version);
  if (found == index_.end()) throw MissingKey(version);
  return entries_[found->second].second;
}

std::vector<std::string> VersionMap::keys() const {
  std::vector<std::string> keys;
  keys.reserve(entries_.size());
  for (const auto& entry : entries_) keys.push_back(entry.first);
  return keys;
}

Outcome outcome_of(bool succeeded) { return succeeded ? Outcome::completed : Outcome::failed; }

SelectNode::SelectNode(std::string desc_, VersionMap version_map, bool skip_)
    : desc(std::move(desc_)), map(std::move(version_map)), skip(skip_) {}

std::vector<std::string> SelectNode::get_version_list() { return map.keys(); }

Url SelectNode::get_url_by_version(const std::string& ver) { return map.at(ver); }

Action SelectNode::download(const std::string& version) {
  return [this, version] {
    const Url url = get_url_by_version(version);
    // "No URL" fails in the downloader as a URL without a scheme does.
    return outcome_of(utils::download(url.value_or(""), "server.jar"));
  };
}

SkipSelectNode::SkipSelectNode(std::string desc_, std::string url_)
    : SelectNode(std::move(desc_), VersionMap{}, true), url(std::move(url_)) {}

Action SkipSelectNode::download(const std::string&) {
  return [this] { return outcome_of(utils::download(get_url(), "server.jar")); };
}

const std::string& desc_of(const MenuEntry& entry) {
  // The explicit return type is needed: without it the lambda would return a copy, and the
  // function a dangling reference.
  return std::visit([](const auto& node) -> const std::string& { return node->desc; }, entry);
}

}  // namespace select_server
