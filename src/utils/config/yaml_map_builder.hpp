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
        for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(hash_value(entries_[i].first), i);
      }
      index_.emplace(hash_value(key), entries_.size());
    }
    entries_.emplace_back(std::move(key), std::move(value));
  }

  /// The same for an entry of another map, copied only as far as it is needed.
  void put_copy(const Value& key, const Value& value) {
    if (Value* held = find(key)) {
      *held = value;
      return;
    }
    put(key, value);
  }

  /// The entries so far, in order.
  std::vector<Map::Entry>& entries() { return entries_; }

  /// The finished map; the builder is spent.
  Map build() && { return Map::of_distinct(std::move(entries_)); }

 private:
  static constexpr std::size_t linear_limit = 8;

  Value* find(const Value& key) {
    if (!index_.empty()) {
      const auto [first, last] = index_.equal_range(hash_value(key));
      for (auto it = first; it != last; ++it) {
        if (entries_[it->second].first == key) return &entries_[it->second].second;
      }
      return nullptr;
    }
    for (auto& [held, value] : entries_) {
      if (held == key) return &value;
    }
    return nullptr;
  }

  std::vector<Map::Entry> entries_;
  // Positions by the hash of their key, so that the index holds no copies of keys.
  std::unordered_multimap<std::size_t, std::size_t> index_;
};

}  // namespace utils::yaml
