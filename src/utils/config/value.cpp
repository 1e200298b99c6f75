/*
 * Holds the tree of configuration data together: building it, looking things up, comparing,
 * hashing and freeing it. Scalars sit inside their Value, while lists, maps and sets sit behind
 * shared pointers, so the pointer's address and use count decide much of the behaviour here.
 * Freeing and comparing containers both go through explicit work lists, which keeps nesting off
 * the call stack. Map and Set are plain vectors searched front to back with ==, so their rules on
 * duplicates rest on that operator. hash_value has to agree with it: a change to what counts as
 * equal needs the matching change there.
 */
#include "utils/config/value.hpp"

#include "utils/errors.hpp"

#include <chrono>
#include <cmath>
#include <functional>
#include <set>

namespace utils {
namespace {

// The caller must pass the type T and the kind `wanted` that belong together; `wanted` only feeds
// the message. The reference points into the Value's own storage, so it lasts until that Value is
// changed or destroyed.
template <class T, class V>
const T& get_or_throw(const V& data, Value::Kind wanted, Value::Kind actual) {
  if (const T* held = std::get_if<T>(&data)) return *held;
  throw Error(std::string("expected ") + Value::kind_name(wanted) + ", found " + Value::kind_name(actual));
}

// 0.0 and -0.0 are equal here too, which is why hash_value folds both into one.
bool same_float(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool same_timestamp(const Timestamp& a, const Timestamp& b) {
  // A time without an offset names no instant, so it never equals one that has an offset, even
  // with identical fields.
  if (a.offset_minutes.has_value() != b.offset_minutes.has_value()) return false;
  // 12:00 at offset 60 equals 11:00 at offset 0.
  if (a.offset_minutes) return a.instant() == b.instant();
  return a.date == b.date && a.hour == b.hour && a.minute == b.minute && a.second == b.second &&
         a.microsecond == b.microsecond;
}

std::size_t combine(std::size_t seed, std::size_t hash) { return seed ^ (hash + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

}  // namespace

std::int64_t Timestamp::instant() const {
  using namespace std::chrono;
  const sys_days day = year_month_day{std::chrono::year{date.year}, std::chrono::month{date.month}, std::chrono::day{date.day}};
  // The LL factors carry the sum in signed 64 bits, which the unsigned fields and days before 1970
  // need. For 1970-01-01 01:00 with offset 60 it is 3600 - 3600 = 0; without an offset the same
  // fields give 3600.
  const std::int64_t seconds = day.time_since_epoch().count() * 86400LL + hour * 3600LL + minute * 60LL + second -
                               offset_minutes.value_or(0) * 60LL;
  return seconds * 1'000'000 + microsecond;
}

namespace {

template <class Pointer>
bool sole_owner(const Pointer& pointer) {
  // With any other holder, moving the members out would empty the container for that holder as
  // well. The pointer is null in a Value that was moved from.
  return pointer != nullptr && pointer.use_count() == 1;
}

void take_collection(Value& child, std::vector<Value>& pending) {
  // Scalars stay behind and go with their container, since they nest nothing. A moved child keeps
  // its kind but has a null pointer, so its own destructor returns at once.
  if (child.identity() != nullptr) pending.push_back(std::move(child));
}

}  // namespace

Value::~Value() {
  if (identity() == nullptr) return;
  // A work list in place of the recursion that destroying the members would be. Should
  // it fail to grow, whatever is left is destroyed the ordinary way.
  std::vector<Value> pending;
  // An exception leaving a destructor would end the process, and push_back may run out of memory.
  try {
    release_children(pending);
    while (!pending.empty()) {
      Value next = std::move(pending.back());
      pending.pop_back();
      // For [[[1]]] the outer list puts the middle one on the work list, and this call then puts
      // the innermost there. `next` ends each round with no containers left inside it, so its
      // destructor goes no deeper.
      next.release_children(pending);
    }
  } catch (...) {  // NOLINT(bugprone-empty-catch)
  }
}

// Does nothing for a container that others still hold: this value then merely drops its reference,
// and the last holder to go releases the children.
void Value::release_children(std::vector<Value>& pending) {
  if (auto* list = std::get_if<std::shared_ptr<List>>(&data_); list != nullptr && sole_owner(*list)) {
    for (Value& item : **list) take_collection(item, pending);
  } else if (auto* map = std::get_if<std::shared_ptr<Map>>(&data_); map != nullptr && sole_owner(*map)) {
    for (auto& [key, item] : (*map)->entries_) {
      take_collection(key, pending);
      take_collection(item, pending);
    }
  } else if (auto* set = std::get_if<std::shared_ptr<Set>>(&data_); set != nullptr && sole_owner(*set)) {
    // Set gives out only const iterators, so the members are reached directly; moving them out is
    // fine because the set is about to go.
    for (Value& member : (*set)->members_) take_collection(member, pending);
  }
}

// These are defined here because the header declares them before List's element type, Map and Set
// are complete.
Value::Value(List l) : data_(std::make_shared<List>(std::move(l))) {}
Value::Value(Map m) : data_(std::make_shared<Map>(std::move(m))) {}
Value::Value(Set s) : data_(std::make_shared<Set>(std::move(s))) {}

// The pointer is good only until an entry is added or removed, as the vector may move its entries.
Value* Map::find(const Value& key) {
  for (auto& [held, value] : entries_) {
    if (held == key) return &value;
  }
  return nullptr;
}

const Value* Map::find(const Value& key) const { return const_cast<Map*>(this)->find(key); }

Value& Map::at(const Value& key) {
  if (Value* value = find(key)) return *value;
  throw Error("no such key" + (key.kind() == Value::Kind::text ? ": \"" + key.as_text() + "\"" : std::string()));
}

const Value& Map::at(const Value& key) const { return const_cast<Map*>(this)->at(key); }

// Merely reading a missing key adds it with null; use find to look without changing the map. The
// reference ends with the next append.
Value& Map::operator[](const Value& key) {
  if (Value* value = find(key)) return *value;
  entries_.emplace_back(key, Value());
  return entries_.back().second;
}

// An existing entry keeps its position and its old key: {a: 1, b: 2} with a set to 3 becomes {a:
// 3, b: 2}.
void Map::insert_or_assign(Value key, Value value) {
  if (Value* held = find(key)) {
    *held = std::move(value);
  } else {
    entries_.emplace_back(std::move(key), std::move(value));
  }
}

bool Map::erase(const Value& key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

// A key already present would be stored twice: find would return the earlier entry, while
// iteration and size would show both.
void Map::append_new(Value key, Value value) { entries_.emplace_back(std::move(key), std::move(value)); }

Map Map::of_distinct(std::vector<Entry> entries) {
  Map map;
  map.entries_ = std::move(entries);
  map.entries_.shrink_to_fit();
  return map;
}

bool Set::contains(const Value& member) const {
  for (const Value& held : members_) {
    if (held == member) return true;
  }
  return false;
}

void Set::insert(Value member) {
  if (!contains(member)) members_.push_back(std::move(member));
}

bool Set::erase(const Value& member) {
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (*it == member) {
      members_.erase(it);
      return true;
    }
  }
  return false;
}

void Set::append_new(Value member) { members_.push_back(std::move(member)); }

bool Value::as_bool() const { return get_or_throw<bool>(data_, Kind::boolean, kind()); }
const Integer& Value::as_integer() const { return get_or_throw<Integer>(data_, Kind::integer, kind()); }
double Value::as_float() const { return get_or_throw<double>(data_, Kind::floating, kind()); }
const std::string& Value::as_text() const { return get_or_throw<std::string>(data_, Kind::text, kind()); }
const Bytes& Value::as_bytes() const { return get_or_throw<Bytes>(data_, Kind::bytes, kind()); }
const Date& Value::as_date() const { return get_or_throw<Date>(data_, Kind::date, kind()); }
const Timestamp& Value::as_timestamp() const { return get_or_throw<Timestamp>(data_, Kind::timestamp, kind()); }
// Constness covers the pointer, not the container behind it, so a const Value still gives a
// changeable list. A Value that was moved from keeps its kind but has no container, and must be
// assigned anew before this call.
List& Value::as_list() const { return *get_or_throw<std::shared_ptr<List>>(data_, Kind::list, kind()); }
Map& Value::as_map() const { return *get_or_throw<std::shared_ptr<Map>>(data_, Kind::map, kind()); }
Set& Value::as_set() const { return *get_or_throw<std::shared_ptr<Set>>(data_, Kind::set, kind()); }

const void* Value::identity() const noexcept {
  switch (kind()) {
    case Kind::list: return std::get<std::shared_ptr<List>>(data_).get();
    case Kind::map: return std::get<std::shared_ptr<Map>>(data_).get();
    case Kind::set: return std::get<std::shared_ptr<Set>>(data_).get();
    default: return nullptr;
  }
}

bool Value::shared() const noexcept {
  return std::visit(
      [](const auto& held) {
        // Picks out the shared_ptr alternatives. Holders outside the data count as well, so true
        // does not prove that the container occurs twice in it.
        if constexpr (requires { held.use_count(); }) {
          return held.use_count() > 1;
        } else {
          return false;
        }
      },
      data_);
}

namespace {

// Compares two data trees through a work list of container pairs, so that the depth of
// the data never becomes the depth of the stack. A pair of containers seen before counts
// as equal, which keeps shared containers from being compared once per path and lets
// data that holds itself compare at all.
class Comparison {
 public:
  bool same(const Value& a, const Value& b) {
    if (!same_here(a, b)) return false;
    while (!pending_.empty()) {
      const auto [left, right] = pending_.back();
      pending_.pop_back();
      if (!same_contents(*left, *right)) return false;
    }
    return true;
  }

 private:
  // Scalars compare at once; a pair of containers is put on the work list.
  bool same_here(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) return false;
    // operator== sends only containers to this class, so this call cannot come back here.
    if (!a.is_collection()) return a == b;
    // Taking a seen pair as equal hides nothing: that pair has been or will be compared from the
    // work list, and a difference there makes the whole result false.
    if (a.identity() == b.identity() || !seen_.emplace(a.identity(), b.identity()).second) return true;
    pending_.emplace_back(&a, &b);
    return true;
  }

  bool same_contents(const Value& a, const Value& b) {
    switch (a.kind()) {
      case Value::Kind::list: return same_lists(a.as_list(), b.as_list());
      case Value::Kind::map: return same_maps(a.as_map(), b.as_map());
      default: return same_sets(a.as_set(), b.as_set());
    }
  }

  bool same_lists(const List& a, const List& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_here(a[i], b[i])) return false;
    }
    return true;
  }

  // Maps of the same data mostly hold their keys in the same order, which spares the
  // search for each key.
  bool same_maps(const Map& a, const Map& b) {
    // With equal sizes and distinct keys, finding each key of `a` in `b` is enough. It also keeps
    // `in_order` short of the end whenever it is read.
    if (a.size() != b.size()) return false;
    auto in_order = b.begin();
    for (const auto& [key, value] : a) {
      const Value* other = in_order->first == key ? &in_order->second : b.find(key);
      ++in_order;
      if (other == nullptr || !same_here(value, *other)) return false;
    }
    return true;
  }

  static bool same_sets(const Set& a, const Set& b) {
    if (a.size() != b.size()) return false;
    for (const Value& member : a) {
      if (!b.contains(member)) return false;
    }
    return true;
  }

  // Holds pairs, not single addresses, because one shared container on the left may face several
  // different ones on the right.
  std::set<std::pair<const void*, const void*>> seen_;
  // The values stay alive while compared: they sit in containers that the two roots hold.
  std::vector<std::pair<const Value*, const Value*>> pending_;
};

}  // namespace

bool operator==(const Value& a, const Value& b) {
  // Kinds never mix, so 1, 1.0 and true are three different keys.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::null: return true;
    case Value::Kind::boolean: return a.as_bool() == b.as_bool();
    case Value::Kind::integer: return a.as_integer() == b.as_integer();
    case Value::Kind::floating: return same_float(a.as_float(), b.as_float());
    case Value::Kind::text: return a.as_text() == b.as_text();
    case Value::Kind::bytes: return a.as_bytes() == b.as_bytes();
    case Value::Kind::date: return a.as_date() == b.as_date();
    case Value::Kind::timestamp: return same_timestamp(a.as_timestamp(), b.as_timestamp());
    default: return Comparison().same(a, b);
  }
}

const char* Value::kind_name(Kind kind) {
  switch (kind) {
    case Kind::null: return "null";
    case Kind::boolean: return "true/false";
    case Kind::integer: return "whole number";
    case Kind::floating: return "floating-point number";
    case Kind::text: return "text";
    case Kind::bytes: return "bytes";
    case Kind::date: return "date";
    case Kind::timestamp: return "timestamp";
    case Kind::list: return "list";
    case Kind::map: return "map";
    case Kind::set: return "set";
  }
  return "value";
}

std::size_t hash_value(const Value& value) {
  const auto kind_hash = static_cast<std::size_t>(value.kind());
  switch (value.kind()) {
    case Value::Kind::boolean: return combine(kind_hash, value.as_bool() ? 1 : 0);
    case Value::Kind::integer: {
      const Integer& number = value.as_integer();
      // Which branch is taken depends on the number alone, so equal integers hash the same way.
      return combine(kind_hash, number.fits_int64() ? std::hash<std::int64_t>{}(number.to_int64())
                                                    : std::hash<std::string>{}(number.to_string()));
    }
    case Value::Kind::floating: {
      const double number = value.as_float();
      if (std::isnan(number)) return combine(kind_hash, 1);
      return combine(kind_hash, std::hash<double>{}(number == 0.0 ? 0.0 : number));
    }
    case Value::Kind::text: return combine(kind_hash, std::hash<std::string>{}(value.as_text()));
    case Value::Kind::bytes: return combine(kind_hash, std::hash<std::string>{}(value.as_bytes().data));
    case Value::Kind::date: {
      const Date& date = value.as_date();
      // Month and day give 33 to 415, a span below 400, so valid dates never share a number: 31
      // December of year 1 gives 815, 1 January of year 2 gives 833.
      return combine(kind_hash, static_cast<std::size_t>(date.year * 400 + static_cast<int>(date.month * 32 + date.day)));
    }
    // instant() counts a missing offset as zero, so 12:00 without an offset and 12:00 at offset 0
    // share a hash though they are unequal, which a hash may do.
    case Value::Kind::timestamp: return combine(kind_hash, std::hash<std::int64_t>{}(value.as_timestamp().instant()));
    default: return kind_hash;
  }
}

}  // namespace utils
