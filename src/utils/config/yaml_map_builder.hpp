#pragma once
// The map a YAML mapping becomes: a repeated key keeps its first place and takes its
// last value. Large maps get a hash index so that loading stays linear.

#include "utils/config/value.hpp"

#include <unordered_map>
#include <vector>

namespace utils::yaml {

class MapBuilder {
 public:
  /// Adds the entry, or gives a key that is there already its new value in its place.
  void put(Value key, Value value) {
    if (Value* held = find(key)) {
      *held = std::move(value);
      return;
    }
    if (!index_.empty() || entries_.size() >= linear_limit) {
      if (index_.empty()) {
        for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
      }
      index_.emplace(key, entries_.size());
    }
    entries_.emplace_back(std::move(key), std::move(value));
  }

  /// The entries so far, in order.
  std::vector<Map::Entry>& entries() { return entries_; }

  /// The finished map; the builder is spent.
  Map build() && { return Map::of_distinct(std::move(entries_)); }

 private:
  static constexpr std::size_t linear_limit = 8;

  Value* find(const Value& key) {
    if (!index_.empty()) {
      const auto it = index_.find(key);
      return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    for (auto& [held, value] : entries_) {
      if (held == key) return &value;
    }
    return nullptr;
  }

  std::vector<Map::Entry> entries_;
  std::unordered_map<Value, std::size_t, ValueHash> index_;
};

}  // namespace utils::yaml
