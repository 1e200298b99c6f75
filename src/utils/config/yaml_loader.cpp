// The default loader: libyaml's events built into plain data, tags resolved by the YAML
// 1.1 rules of yaml_resolver, merge keys applied, one document at most.

#include "utils/config/yaml.hpp"
#include "utils/config/yaml_events.hpp"
#include "utils/config/yaml_map_builder.hpp"
#include "utils/config/yaml_resolver.hpp"
#include "utils/config/yaml_scalars.hpp"

#include <optional>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace utils::yaml {
namespace {

constexpr std::string_view standard_prefix = "tag:yaml.org,2002:";

// A node's standard tag without its prefix ("int", "map"), empty for no tag or "!", and
// any other tag in angle brackets, so that it matches no standard name.
std::string short_tag(const yaml_char_t* tag) {
  if (tag == nullptr) return {};
  const std::string_view full(reinterpret_cast<const char*>(tag));
  if (full == "!") return {};
  if (full.starts_with(standard_prefix)) return std::string(full.substr(standard_prefix.size()));
  // "!int" becomes "<!int>" and is therefore not taken for the standard "int".
  return "<" + std::string(full) + ">";
}

std::string full_tag(const yaml_char_t* tag) { return reinterpret_cast<const char*>(tag); }

// The first three collect items and end as list values; map and set collect keys with values.
enum class Shape { list, omap, pairs, map, set };

// A collection whose end event has not come yet.
struct OpenNode {
  Shape shape;
  // Empty without an anchor. The name stays here until the collection ends, which is how an alias
  // to a collection from inside itself is recognised.
  std::string anchor;
  yaml_mark_t start;
  List items;
  MapBuilder pairs;
  // What "<<" brought in, merged as it comes so that repeated sources take no room.
  MapBuilder merged;
  // The key read last, waiting for its value. A null key still counts as present, because the
  // optional then holds a null Value.
  std::optional<Value> key;
  bool key_is_merge = false;
};

// Used only to choose the error message for a list or mapping that carries a scalar's tag.
bool is_scalar_tag(std::string_view kind) {
  for (const std::string_view name : {"str", "int", "float", "bool", "null", "timestamp", "binary"}) {
    if (kind == name) return true;
  }
  return false;
}

// Builds the tree without recursion: a start event pushes an OpenNode, an end event pops and
// finishes it, and complete hands each finished value to the node now on top. Good for one run,
// since that uses up the parser's events.
class Loader {
 public:
  Loader(std::string_view text, std::string name) : parser_(text, std::move(name)) {}

  Value run() {
    next();  // stream start
    next();
    // A stream without any document loads as null.
    if (event_->type == YAML_STREAM_END_EVENT) return Value();
    std::optional<Value> root;
    next();
    // The event is now the root node's first one, so this mark is where the content starts, used
    // if a second document follows.
    const yaml_mark_t document_start = event_->start_mark;
    while (event_->type != YAML_DOCUMENT_END_EVENT) {
      if (auto done = step()) root = std::move(done);
      next();
    }
    next();
    if (event_->type != YAML_STREAM_END_EVENT) {
      throw YamlError(marked_message(parser_.name(), "expected a single document in the stream", &document_start,
                                     "but found another document", &event_->start_mark));
    }
    return root ? std::move(*root) : Value();
  }

 private:
  void next() { parser_.next(event_); }

  // Handles one event; returns the root once it is complete.
  std::optional<Value> step() {
    switch (event_->type) {
      // Scalars and aliases are whole after one event and go straight to the parent; collections
      // wait for their end event.
      case YAML_SCALAR_EVENT: return complete(scalar(), false);
      case YAML_ALIAS_EVENT: return complete(alias(), false);
      case YAML_SEQUENCE_START_EVENT: open(sequence_shape(), event_->data.sequence_start.anchor); return std::nullopt;
      case YAML_MAPPING_START_EVENT: open(mapping_shape(), event_->data.mapping_start.anchor); return std::nullopt;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: return close();
      default: return std::nullopt;
    }
  }

  [[noreturn]] void fail_here(const char* context, const yaml_mark_t* context_mark, const std::string& problem) const {
    throw YamlError(marked_message(parser_.name(), context, context_mark, problem, &event_->start_mark));
  }

  [[noreturn]] void fail_no_constructor(const yaml_char_t* tag) const {
    fail_here(nullptr, nullptr, "could not determine a constructor for the tag '" + full_tag(tag) + "'");
  }

  // Only checks that the name is new; the value is stored once it is complete. Open collections
  // are searched as well, because their anchors are not in anchors_ yet.
  void remember(const yaml_char_t* anchor) {
    if (anchor == nullptr) return;
    const std::string name(reinterpret_cast<const char*>(anchor));
    bool open = false;
    for (const OpenNode& node : open_) open = open || node.anchor == name;
    if (open || anchors_.contains(name)) fail_here(nullptr, nullptr, "found duplicate anchor '" + name + "'");
  }

  Value scalar() {
    const auto& data = event_->data.scalar;
    remember(data.anchor);
    const std::string_view text(reinterpret_cast<const char*>(data.value), data.length);
    // Must be cleared before construct_scalar, which may set it for "<<"; complete reads it right
    // after.
    pending_merge_ = false;
    Value value = construct_scalar(text, data.tag, data.plain_implicit != 0);
    if (data.anchor != nullptr) anchors_.emplace(reinterpret_cast<const char*>(data.anchor), value);
    return value;
  }

  Value construct_scalar(std::string_view text, const yaml_char_t* tag, bool plain) {
    const std::string kind = short_tag(tag);
    try {
      if (kind.empty()) {
        // Without a tag, only plain scalars are resolved: 12 becomes an integer, "12" in quotes
        // stays text.
        const ScalarType type = plain ? resolve_plain(text) : ScalarType::text;
        return construct(type, text);
      }
      if (kind == "str") return Value(std::string(text));
      // An explicit tag applies to quoted scalars too, so !!int "12" is read as an integer.
      if (kind == "int") return construct(ScalarType::integer, text);
      if (kind == "float") return construct(ScalarType::floating, text);
      if (kind == "bool") return construct(ScalarType::boolean, text);
      if (kind == "null") return Value();
      if (kind == "timestamp") return construct(ScalarType::timestamp, text);
      if (kind == "binary") return Value(read_binary(text));
      if (kind == "merge") return construct(ScalarType::merge, text);
    } catch (const YamlError&) {
      // Passes on unchanged, while other errors from the readers get the position of the current
      // event below.
      throw;
    } catch (const Error& error) {
      fail_here(nullptr, nullptr, error.what());
    }
    if (kind == "seq" || kind == "omap" || kind == "pairs") fail_here(nullptr, nullptr, "expected a sequence node, but found scalar");
    if (kind == "map" || kind == "set") fail_here(nullptr, nullptr, "expected a mapping node, but found scalar");
    fail_no_constructor(tag);
  }

  Value construct(ScalarType type, std::string_view text) {
    switch (type) {
      case ScalarType::null: return Value();
      case ScalarType::boolean: return Value(read_bool(text));
      case ScalarType::integer: return Value(read_int(text));
      case ScalarType::floating: return Value(read_float(text));
      case ScalarType::timestamp: return read_timestamp(text);
      case ScalarType::merge:
        // "<<" merges only as a map key; anywhere else it is the text itself.
        pending_merge_ = true;
        return Value(std::string(text));
      case ScalarType::value:
      case ScalarType::text: return Value(std::string(text));
    }
    return Value();
  }

  Value alias() {
    const std::string name(reinterpret_cast<const char*>(event_->data.alias.anchor));
    // An alias to an anchored "<<" yields its text as an ordinary key and does not merge.
    pending_merge_ = false;
    if (const auto it = anchors_.find(name); it != anchors_.end()) return it->second;
    // The anchor exists but its collection is unfinished, as in &a [*a], so there is no value to
    // return yet.
    for (const OpenNode& node : open_) {
      if (node.anchor == name) fail_here(nullptr, nullptr, "found recursive alias '" + name + "'");
    }
    fail_here(nullptr, nullptr, "found undefined alias '" + name + "'");
  }

  // Judges the tag at the start event, so a wrong one fails before any child is built.
  Shape sequence_shape() const {
    const auto* tag = event_->data.sequence_start.tag;
    const std::string kind = short_tag(tag);
    if (kind.empty() || kind == "seq") return Shape::list;
    if (kind == "omap") return Shape::omap;
    if (kind == "pairs") return Shape::pairs;
    if (kind == "map" || kind == "set") fail_here(nullptr, nullptr, "expected a mapping node, but found sequence");
    if (is_scalar_tag(kind)) fail_here(nullptr, nullptr, "expected a scalar node, but found sequence");
    fail_no_constructor(tag);
  }

  Shape mapping_shape() const {
    const auto* tag = event_->data.mapping_start.tag;
    const std::string kind = short_tag(tag);
    if (kind.empty() || kind == "map") return Shape::map;
    if (kind == "set") return Shape::set;
    if (kind == "seq" || kind == "omap" || kind == "pairs") {
      fail_here(nullptr, nullptr, "expected a sequence node, but found mapping");
    }
    if (is_scalar_tag(kind)) fail_here(nullptr, nullptr, "expected a scalar node, but found mapping");
    fail_no_constructor(tag);
  }

  void open(Shape shape, const yaml_char_t* anchor) {
    remember(anchor);
    // Checked before the push, so at most max_nesting collections are open at once.
    if (open_.size() >= max_nesting) {
      fail_here(nullptr, nullptr, "nesting deeper than " + std::to_string(max_nesting) + " levels");
    }
    pending_merge_ = false;
    // The anchor is copied into a string because the event's memory is freed by the next call of
    // next().
    OpenNode node{shape, anchor != nullptr ? reinterpret_cast<const char*>(anchor) : "", event_->start_mark, {}, {}, {},
                  {}, false};
    open_.push_back(std::move(node));
  }

  std::optional<Value> close() {
    // Taken off the stack first, so that complete finds the parent, or an empty stack for the
    // root, on top.
    OpenNode node = std::move(open_.back());
    open_.pop_back();
    Value value = finish(node);
    // Stored before the value moves on to the parent, which may drop or change hands with it.
    if (!node.anchor.empty()) anchors_.emplace(node.anchor, value);
    pending_merge_ = false;
    // The current event is the collection's end, so its start is passed along for error messages.
    return complete(std::move(value), true, &node.start);
  }

  Value finish(OpenNode& node) {
    switch (node.shape) {
      case Shape::list:
        node.items.shrink_to_fit();
        return Value(std::move(node.items));
      case Shape::omap:
      case Shape::pairs: {
        const char* context = node.shape == Shape::omap ? "while constructing an ordered map" : "while constructing pairs";
        // Every item must be a map with one entry: [a: 1, b: 2] passes, [{a: 1, b: 2}] fails. The
        // result stays a list of such maps.
        for (const Value& item : node.items) {
          if (item.kind() != Value::Kind::map || item.as_map().size() != 1) {
            throw YamlError(marked_message(parser_.name(), context, &node.start,
                                           "expected a mapping of length 1, but found " + describe(item), nullptr));
          }
        }
        return Value(std::move(node.items));
      }
      case Shape::map: return Value(std::move(merged(node)).build());
      case Shape::set: {
        Set set;
        MapBuilder members = merged(node);
        // Only the keys count; the values of a set's mapping are dropped.
        for (auto& [key, ignored] : members.entries()) set.append_new(std::move(key));
        return Value(std::move(set));
      }
    }
    return Value();
  }

  static std::string describe(const Value& value) {
    if (value.kind() == Value::Kind::map) return "a mapping of length " + std::to_string(value.as_map().size());
    return Value::kind_name(value.kind());
  }

  // The pairs merged in by "<<" come first; the map's own pairs override them.
  static MapBuilder merged(OpenNode& node) {
    if (node.merged.entries().empty()) return std::move(node.pairs);
    // {<<: {a: 1, b: 2}, b: 3} gives a: 1, b: 3, wherever "<<" stands in the map. This empties the
    // node, so it can be done only once.
    for (auto& [key, value] : node.pairs.entries()) node.merged.put(std::move(key), std::move(value));
    return std::move(node.merged);
  }

  // Hands a finished node to its parent; returns it when it is the root.
  std::optional<Value> complete(Value value, bool collection, const yaml_mark_t* start = nullptr) {
    // Read and cleared before any return, so that the mark cannot stick to a later node.
    const bool merge_marker = pending_merge_ && !collection;
    pending_merge_ = false;
    if (open_.empty()) return value;
    OpenNode& parent = open_.back();
    if (parent.shape == Shape::list || parent.shape == Shape::omap || parent.shape == Shape::pairs) {
      parent.items.push_back(std::move(value));
      return std::nullopt;
    }
    if (!parent.key) {
      // An alias to a list or map is rejected as a key just like one written in place.
      if (value.is_collection()) {
        throw YamlError(marked_message(parser_.name(), "while constructing a mapping", &parent.start,
                                       "found unhashable key", start != nullptr ? start : &event_->start_mark));
      }
      parent.key = std::move(value);
      parent.key_is_merge = merge_marker;
      return std::nullopt;
    }
    if (parent.key_is_merge) {
      merge_into(parent, value, start != nullptr ? *start : event_->start_mark);
    } else {
      parent.pairs.put(std::move(*parent.key), std::move(value));
    }
    // Moving the key out leaves the optional engaged; without the reset the next key would be
    // taken for a value.
    parent.key.reset();
    return std::nullopt;
  }

  void merge_into(OpenNode& parent, const Value& source, const yaml_mark_t& mark) {
    const auto fail_merge = [&](const std::string& problem) {
      throw YamlError(marked_message(parser_.name(), "while constructing a mapping", &parent.start, problem, &mark));
    };
    if (source.kind() == Value::Kind::map) {
      for (const auto& [key, value] : source.as_map()) parent.merged.put_copy(key, value);
      return;
    }
    if (source.kind() != Value::Kind::list) {
      fail_merge(std::string("expected a mapping or list of mappings for merging, but found ") +
                 Value::kind_name(source.kind()));
    }
    const List& sources = source.as_list();
    // Earlier maps in the list win: they are merged last.
    for (auto it = sources.rbegin(); it != sources.rend(); ++it) {
      // This loop only checks, so nothing from the list is merged if an item is wrong. It runs
      // backwards, so the last wrong item is the one reported.
      if (it->kind() != Value::Kind::map) {
        fail_merge(std::string("expected a mapping for merging, but found ") + Value::kind_name(it->kind()));
      }
    }
    merge_list(parent.merged, sources);
  }

  // The same as merging every map of `sources`, last to first, while merging a map that
  // occurs more than once only as often as it changes the result: keys take their places
  // from the maps in the order of their last occurrence, and their values from the maps
  // in the order of their first one.
  static void merge_list(MapBuilder& merged, const List& sources) {
    // For sources [A, B, A] this becomes A, B: the order in which a backward merge first meets
    // each map, and so places its keys.
    std::vector<const Map*> by_last_occurrence;
    std::unordered_set<const void*> seen;
    for (auto it = sources.rbegin(); it != sources.rend(); ++it) {
      if (seen.insert(it->identity()).second) by_last_occurrence.push_back(&it->as_map());
    }
    std::vector<const Map*> by_first_occurrence;
    seen.clear();
    for (const Value& map : sources) {
      // For [A, B, A] this is A, B as well. Both vectors hold each distinct map once and so have
      // equal length, which the std::equal call needs.
      if (seen.insert(map.identity()).second) by_first_occurrence.push_back(&map.as_map());
    }
    for (const Map* map : by_last_occurrence) {
      for (const auto& [key, value] : *map) merged.put_copy(key, value);
    }
    // [A, B] gives B, A here and B, A from the reversed other vector, so one pass has already set
    // the right values.
    if (std::equal(by_last_occurrence.begin(), by_last_occurrence.end(), by_first_occurrence.rbegin())) return;
    // For [A, B, A] the second pass puts B, then A, so A's values win while the keys keep their
    // places. No map is merged more than twice, however often it is listed.
    for (auto it = by_first_occurrence.rbegin(); it != by_first_occurrence.rend(); ++it) {
      for (const auto& [key, value] : **it) merged.put_copy(key, value);
    }
  }

  Parser parser_;
  Event event_;
  std::vector<OpenNode> open_;
  // Holds finished values only; anchors of unfinished collections are in open_.
  std::unordered_map<std::string, Value> anchors_;
  bool pending_merge_ = false;
};

}  // namespace

Value load(std::string_view text, std::string_view name) { return Loader(text, std::string(name)).run(); }

Value load_file(TextFile& fp) {
  // Kept in a local because the parser reads from this memory until load returns.
  const std::string text = fp.read();
  return load(text, fp.name());
}

}  // namespace utils::yaml
