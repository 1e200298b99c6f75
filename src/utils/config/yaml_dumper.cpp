// The default dumper: a representer of our own that turns plain data into libyaml
// events, choosing the tags, implicit flags and quoting that make every scalar read
// back as the same value; libyaml's emitter lays the events out.

#include "utils/config/yaml.hpp"
#include "utils/config/yaml_events.hpp"
#include "utils/config/yaml_key_order.hpp"
#include "utils/config/yaml_resolver.hpp"
#include "utils/config/yaml_scalars.hpp"

#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace utils::yaml {
namespace {

#define YAML_TAG(name) reinterpret_cast<const yaml_char_t*>("tag:yaml.org,2002:" name)

// Characters that only a double-quoted scalar can hold as they are, escaped.
bool needs_escapes(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) return true;
  }
  return false;
}

// One container being written: its values in the order to write them, and how far the
// writing has come (a map entry takes two steps, its key and its value).
struct OpenContainer {
  const void* identity;
  yaml_event_type_t end;
  std::vector<const Value*> nodes;
  std::size_t next = 0;
};

enum class Layout { block, flow };

class Representer {
 public:
  explicit Representer(Layout layout, std::size_t expected_size = 0) : layout_(layout) {
    if (layout == Layout::flow) emitter_.set_unlimited_width();
    // Growing the text by doubling would copy it at each step and, for a large file,
    // hold up to twice its size; room taken at once and left unused costs nothing until
    // it is written. The margin allows for escapes that make the text longer.
    if (expected_size > 0) emitter_.reserve(expected_size + expected_size / 4);
  }

  std::string run(const Value& data) {
    count(data);
    yaml_event_t event;
    yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
    emitter_.emit(event);
    yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1);
    emitter_.emit(event);
    represent_all(data);
    yaml_document_end_event_initialize(&event, 1);
    emitter_.emit(event);
    yaml_stream_end_event_initialize(&event);
    emitter_.emit(event);
    std::string text = emitter_.take_output();
    if (layout_ == Layout::flow) {
      if (text.ends_with('\n')) text.pop_back();
      return text;
    }
    // A plain scalar alone leaves the document open-ended; "..." closes it.
    if (!data.is_collection() && !text.empty() && std::string_view("'\"!|>").find(text.front()) == std::string_view::npos) {
      text += "...\n";
    }
    return text;
  }

 private:
  // Counts how often each container occurs; a second sight does not descend again, so
  // data that holds itself is counted once per reference. A container that only one
  // value holds occurs once and needs no count, which keeps the table small.
  void count(const Value& data) {
    std::vector<const Value*> pending{&data};
    while (!pending.empty()) {
      const Value& value = *pending.back();
      pending.pop_back();
      const void* identity = value.identity();
      if (identity == nullptr || (value.shared() && ++occurrences_[identity] > 1)) continue;
      if (value.kind() == Value::Kind::list) {
        for (const Value& item : value.as_list()) pending.push_back(&item);
      } else if (value.kind() == Value::Kind::map) {
        for (const auto& entry : value.as_map()) pending.push_back(&entry.second);
      }
    }
  }

  // Writes the data depth first through a stack of open containers in place of
  // recursion. What the loader would refuse is refused here, before it reaches a file:
  // nesting beyond its limit, and a container inside itself (whose alias would stand in
  // its own content).
  void represent_all(const Value& data) {
    represent(data);
    while (!open_.empty()) {
      OpenContainer& top = open_.back();
      if (top.next == top.nodes.size()) {
        end(top.end);
        on_path_.erase(top.identity);
        open_.pop_back();
        continue;
      }
      represent(*top.nodes[top.next++]);
    }
  }

  // The anchor for a container written now, null when it occurs once; true in `alias`
  // when it was written before.
  const yaml_char_t* anchor_for(const void* identity, bool& alias) {
    alias = false;
    const auto counted = occurrences_.find(identity);
    if (counted == occurrences_.end() || counted->second < 2) return nullptr;
    auto [it, fresh] = anchors_.try_emplace(identity);
    if (fresh) {
      char name[16];
      std::snprintf(name, sizeof name, "id%03d", ++anchor_count_);
      it->second = name;
    } else {
      alias = true;
    }
    return reinterpret_cast<const yaml_char_t*>(it->second.c_str());
  }

  void represent(const Value& value) {
    switch (value.kind()) {
      case Value::Kind::null: return scalar("null", YAML_TAG("null"), ScalarType::null);
      case Value::Kind::boolean: return scalar(value.as_bool() ? "true" : "false", YAML_TAG("bool"), ScalarType::boolean);
      case Value::Kind::integer: return scalar(value.as_integer().to_string(), YAML_TAG("int"), ScalarType::integer);
      case Value::Kind::floating: return scalar(format_float(value.as_float()), YAML_TAG("float"), ScalarType::floating);
      case Value::Kind::text: return text(value.as_text());
      case Value::Kind::bytes: return binary(value.as_bytes());
      case Value::Kind::date: return scalar(format_date(value.as_date()), YAML_TAG("timestamp"), ScalarType::timestamp);
      case Value::Kind::timestamp:
        return scalar(format_timestamp(value.as_timestamp()), YAML_TAG("timestamp"), ScalarType::timestamp);
      case Value::Kind::list: return list(value);
      case Value::Kind::map: return map(value);
      case Value::Kind::set: return set(value);
    }
  }

  void emit_scalar(const std::string& value, const yaml_char_t* tag, bool plain_implicit, bool quoted_implicit,
                   yaml_scalar_style_t style) {
    yaml_event_t event;
    if (yaml_scalar_event_initialize(&event, nullptr, tag, reinterpret_cast<const yaml_char_t*>(value.data()),
                                     static_cast<int>(value.size()), plain_implicit, quoted_implicit, style) == 0) {
      throw YamlError("cannot write YAML: the text is not valid UTF-8");
    }
    emitter_.emit(event);
  }

  // A scalar of a type other than text: written plain when its text resolves back to its type.
  void scalar(const std::string& value, const yaml_char_t* tag, ScalarType type) {
    emit_scalar(value, tag, resolve_plain(value) == type, false, YAML_ANY_SCALAR_STYLE);
  }

  // Plain where the text reads back as text, otherwise quoted; double quotes whenever a
  // character needs an escape, even where single quotes could hold it.
  void text(const std::string& value) {
    const bool plain = resolve_plain(value) == ScalarType::text;
    emit_scalar(value, YAML_TAG("str"), plain, true,
                needs_escapes(value) ? YAML_DOUBLE_QUOTED_SCALAR_STYLE : YAML_ANY_SCALAR_STYLE);
  }

  // A literal block cannot stand on one line; in flow layout the lines go into escapes.
  void binary(const Bytes& bytes) {
    emit_scalar(format_binary(bytes), YAML_TAG("binary"), false, false,
                layout_ == Layout::flow ? YAML_DOUBLE_QUOTED_SCALAR_STYLE : YAML_LITERAL_SCALAR_STYLE);
  }

  void list(const Value& value) {
    if (!start(value, YAML_SEQUENCE_START_EVENT, nullptr)) return;
    std::vector<const Value*>& items = open_.back().nodes;
    items.reserve(value.as_list().size());
    for (const Value& item : value.as_list()) items.push_back(&item);
  }

  void map(const Value& value) {
    if (!start(value, YAML_MAPPING_START_EVENT, nullptr)) return;
    std::vector<const Value*> keys;
    std::vector<const Value*> values;
    for (const auto& [key, item] : value.as_map()) {
      keys.push_back(&key);
      values.push_back(&item);
    }
    open_.back().nodes = entries(keys, values);
  }

  // A set is a map of its members to null, tagged as a set.
  void set(const Value& value) {
    if (!start(value, YAML_MAPPING_START_EVENT, YAML_TAG("set"))) return;
    std::vector<const Value*> members;
    for (const Value& member : value.as_set()) members.push_back(&member);
    open_.back().nodes = entries(members, std::vector<const Value*>(members.size(), &null_));
  }

  // Keys and values alternating, in the order of the keys.
  static std::vector<const Value*> entries(const std::vector<const Value*>& keys, const std::vector<const Value*>& values) {
    std::vector<const Value*> nodes;
    nodes.reserve(keys.size() * 2);
    for (const std::size_t at : key_order(keys)) {
      nodes.push_back(keys[at]);
      nodes.push_back(values[at]);
    }
    return nodes;
  }

  // Starts a container and opens it for its content, or writes an alias when it was
  // written before; false then, as its content is not written again.
  bool start(const Value& value, yaml_event_type_t type, const yaml_char_t* tag) {
    const void* identity = value.identity();
    if (on_path_.contains(identity)) {
      throw YamlError(std::string("cannot write YAML: a ") + Value::kind_name(value.kind()) + " contains itself");
    }
    bool alias = false;
    const yaml_char_t* anchor = anchor_for(identity, alias);
    yaml_event_t event;
    if (alias) {
      yaml_alias_event_initialize(&event, anchor);
      emitter_.emit(event);
      return false;
    }
    if (open_.size() >= max_nesting) {
      throw YamlError("cannot write YAML: nesting deeper than " + std::to_string(max_nesting) + " levels");
    }
    const int implicit = tag == nullptr;
    const bool flow = layout_ == Layout::flow;
    if (type == YAML_SEQUENCE_START_EVENT) {
      yaml_sequence_start_event_initialize(&event, anchor, tag, implicit,
                                           flow ? YAML_FLOW_SEQUENCE_STYLE : YAML_BLOCK_SEQUENCE_STYLE);
    } else {
      yaml_mapping_start_event_initialize(&event, anchor, tag, implicit,
                                          flow ? YAML_FLOW_MAPPING_STYLE : YAML_BLOCK_MAPPING_STYLE);
    }
    emitter_.emit(event);
    on_path_.insert(identity);
    open_.push_back(OpenContainer{identity, type == YAML_SEQUENCE_START_EVENT ? YAML_SEQUENCE_END_EVENT : YAML_MAPPING_END_EVENT, {}});
    return true;
  }

  void end(yaml_event_type_t type) {
    yaml_event_t event;
    if (type == YAML_SEQUENCE_END_EVENT) {
      yaml_sequence_end_event_initialize(&event);
    } else {
      yaml_mapping_end_event_initialize(&event);
    }
    emitter_.emit(event);
  }

  Layout layout_;
  Emitter emitter_;
  const Value null_;
  std::vector<OpenContainer> open_;
  std::unordered_set<const void*> on_path_;
  std::unordered_map<const void*, int> occurrences_;
  std::unordered_map<const void*, std::string> anchors_;
  int anchor_count_ = 0;
};

}  // namespace

std::string dump(const Value& data) { return Representer(Layout::block).run(data); }

std::string dump_flow(const Value& data) { return Representer(Layout::flow).run(data); }

void dump_file(const Value& data, TextFile& fp) { fp.write(Representer(Layout::block, fp.expected_size()).run(data)); }

}  // namespace utils::yaml
