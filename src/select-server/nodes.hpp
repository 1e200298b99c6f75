#pragma once
// The menu's node types: leaves that offer versions (`SelectNode`), leaves with one
// fixed link (`SkipSelectNode`) and inner nodes (`SelectTree`).

#include "utils/errors.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace select_server {

/// How a deferred download action ended. Its own failures are already reported when it
/// returns; the caller only needs to know whether to report success.
enum class Outcome { completed, failed };

/// `completed` when `succeeded`.
Outcome outcome_of(bool succeeded);

/// A deferred download action: does the whole download or installation when called.
using Action = std::function<Outcome()>;

/// A download URL, or none when a source found no link.
using Url = std::optional<std::string>;

/// A version that is no key of a node's map.
class MissingKey : public utils::Error {
 public:
  explicit MissingKey(const std::string& key) : utils::Error("'" + key + "'") {}
};

/// Version text to download URL, in insertion order, keys unique.
class VersionMap {
 public:
  bool contains(const std::string& version) const { return index_.contains(version); }
  /// Stores `url` under a new `version`; a version stored already keeps its link.
  void insert(const std::string& version, const std::string& url);
  /// The link of `version`; `MissingKey` when it has none.
  const std::string& at(const std::string& version) const;
  /// The versions in insertion order.
  std::vector<std::string> keys() const;
  bool empty() const noexcept { return entries_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

/// A menu leaf that lists versions and hands out a deferred download action.
class SelectNode {
 public:
  SelectNode(std::string text, VersionMap version_map, bool skip_node = false);
  virtual ~SelectNode() = default;
  SelectNode(const SelectNode&) = delete;
  SelectNode& operator=(const SelectNode&) = delete;

  /// The versions to show; here the keys of `map` in their order.
  virtual std::vector<std::string> get_version_list();
  /// The download link of `ver`; here the value under it in `map`.
  virtual Url get_url_by_version(const std::string& ver);
  /// An action that looks the link up only when called, then downloads it to "server.jar".
  virtual Action download(const std::string& version);

  std::string desc;
  VersionMap map;
  bool skip;
};

/// A menu leaf with one fixed link and no version choice.
class SkipSelectNode : public SelectNode {
 public:
  SkipSelectNode(std::string text, std::string link);

  const std::string& get_url() const noexcept { return url; }
  /// An action that downloads the fixed link to "server.jar"; the version is ignored.
  Action download(const std::string& version = "") override;

  std::string url;
};

class SelectTree;

/// One entry of an inner node's list.
using MenuEntry = std::variant<std::unique_ptr<SelectTree>, std::unique_ptr<SelectNode>>;

/// An inner menu node.
class SelectTree {
 public:
  explicit SelectTree(std::string text) : desc(std::move(text)) {}

  std::string desc;
  std::vector<MenuEntry> children;
};

/// The text of an entry as its parent lists it.
const std::string& desc_of(const MenuEntry& entry);

}  // namespace select_server
