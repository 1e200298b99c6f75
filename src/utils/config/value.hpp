#pragma once
// Plain configuration data: null, truth values, whole and floating-point numbers,
// text, byte strings, dates, timestamps, and lists, maps and sets. Lists, maps and sets
// are shared by reference: copying a Value copies the reference, so an alias is the
// very container of its anchor and a change through one is seen through the other.

#include "utils/config/integer.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace utils {

class Value;

struct Date {
  int year = 1970;
  unsigned month = 1;
  unsigned day = 1;
  friend bool operator==(const Date&, const Date&) = default;
  friend auto operator<=>(const Date&, const Date&) = default;
};

/// A date and time of day, with a fixed offset from UTC or without one.
struct Timestamp {
  Date date;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  unsigned microsecond = 0;
  std::optional<std::int16_t> offset_minutes;

  /// Microseconds since 1970-01-01 00:00 of the wall-clock fields, less the offset.
  std::int64_t instant() const;
};

/// Raw bytes, for the values YAML tags as binary.
struct Bytes {
  std::string data;
  friend bool operator==(const Bytes&, const Bytes&) = default;
};

class Map;
class Set;
using List = std::vector<Value>;

class Value {
 public:
  enum class Kind { null, boolean, integer, floating, text, bytes, date, timestamp, list, map, set };

  Value() = default;
  Value(std::nullptr_t) {}                       // NOLINT: plain data converts freely
  Value(bool b) : data_(b) {}                    // NOLINT
  Value(Integer i) : data_(std::move(i)) {}      // NOLINT
  Value(int i) : data_(Integer(i)) {}            // NOLINT
  Value(long i) : data_(Integer(i)) {}           // NOLINT
  Value(long long i) : data_(Integer(static_cast<std::int64_t>(i))) {}  // NOLINT
  Value(double d) : data_(d) {}                  // NOLINT
  Value(std::string s) : data_(std::move(s)) {}  // NOLINT
  Value(const char* s) : data_(std::string(s)) {}  // NOLINT
  Value(Bytes b) : data_(std::move(b)) {}        // NOLINT
  Value(Date d) : data_(d) {}                    // NOLINT
  Value(Timestamp t) : data_(t) {}               // NOLINT
  Value(List l);  // NOLINT
  Value(Map m);                 // NOLINT
  Value(Set s);                 // NOLINT
  Value(std::shared_ptr<List> l) : data_(std::move(l)) {}  // NOLINT
  Value(std::shared_ptr<Map> m) : data_(std::move(m)) {}   // NOLINT
  Value(std::shared_ptr<Set> s) : data_(std::move(s)) {}   // NOLINT

  Value(const Value&) = default;
  Value(Value&&) noexcept = default;
  Value& operator=(const Value&) = default;
  Value& operator=(Value&&) noexcept = default;
  /// Frees the containers that only this value holds without recursing through them,
  /// so that data nested (or chained through aliases) to any depth can be dropped.
  ~Value();

  Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
  bool is_null() const noexcept { return kind() == Kind::null; }
  bool is_collection() const noexcept { return kind() >= Kind::list; }

  // Accessors; each throws utils::Error when the value is of another kind.
  bool as_bool() const;
  const Integer& as_integer() const;
  double as_float() const;
  const std::string& as_text() const;
  const Bytes& as_bytes() const;
  const Date& as_date() const;
  const Timestamp& as_timestamp() const;
  // The shared containers: changes through them reach every holder of the value.
  List& as_list() const;
  Map& as_map() const;
  Set& as_set() const;

  /// The address of a shared container, for finding the ones that occur twice; null for scalars.
  const void* identity() const noexcept;
  /// True for a container that more than one value holds: only such a one can occur
  /// twice in the data.
  bool shared() const noexcept;

  /// Same data: same kind and equal contents, containers compared element by element
  /// (maps whatever their order). Floating-point numbers compare by value, with
  /// not-a-number equal to itself; timestamps with offsets compare by instant.
  friend bool operator==(const Value& a, const Value& b);

  /// Name of a kind, for messages: "null", "text", "map", ...
  static const char* kind_name(Kind kind);

 private:
  // Moves the lists, maps and sets inside a container that nobody else holds into
  // `pending`, so that freeing the container frees no nested one.
  void release_children(std::vector<Value>& pending);

  std::variant<std::monostate, bool, Integer, double, std::string, Bytes, Date, Timestamp, std::shared_ptr<List>,
               std::shared_ptr<Map>, std::shared_ptr<Set>>
      data_;
};

/// A map that keeps its keys in insertion order. Keys are scalars.
class Map {
 public:
  using Entry = std::pair<Value, Value>;

  /// The value under `key`, or nullptr.
  Value* find(const Value& key);
  const Value* find(const Value& key) const;
  /// The value under `key`; throws utils::Error naming the key when there is none.
  Value& at(const Value& key);
  const Value& at(const Value& key) const;
  /// The value under `key`, a new null entry at the end when there is none.
  Value& operator[](const Value& key);
  /// Replaces the value of `key` in its place, or appends the entry.
  void insert_or_assign(Value key, Value value);
  /// Removes `key`; false when it was not there.
  bool erase(const Value& key);

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  auto begin() noexcept { return entries_.begin(); }
  auto end() noexcept { return entries_.end(); }
  auto begin() const noexcept { return entries_.begin(); }
  auto end() const noexcept { return entries_.end(); }
  /// Appends without looking for the key; for builders that know it is new.
  void append_new(Value key, Value value);
  /// A map of entries whose keys are known to be distinct.
  static Map of_distinct(std::vector<Entry> entries);

 private:
  friend class Value;
  std::vector<Entry> entries_;
};

/// An unordered collection of distinct scalars, kept in insertion order.
class Set {
 public:
  bool contains(const Value& member) const;
  /// Adds `member` unless it is there already.
  void insert(Value member);
  bool erase(const Value& member);
  std::size_t size() const noexcept { return members_.size(); }
  auto begin() const noexcept { return members_.begin(); }
  auto end() const noexcept { return members_.end(); }
  void append_new(Value member);

 private:
  friend class Value;
  std::vector<Value> members_;
};

/// Hash of a scalar consistent with ==; containers hash by nothing but their kind.
std::size_t hash_value(const Value& value);

struct ValueHash {
  std::size_t operator()(const Value& value) const { return hash_value(value); }
};

}  // namespace utils
