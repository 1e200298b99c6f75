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

class Representer {
 public:
  std::string run(const Value& data) {
    count(data);
    yaml_event_t event;
    yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
    emitter_.emit(event);
    yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1);
    emitter_.emit(event);
    represent(data);
    yaml_document_end_event_initialize(&event, 1);
    emitter_.emit(event);
    yaml_stream_end_event_initialize(&event);
    emitter_.emit(event);
    std::string text = emitter_.take_output();
    // A plain scalar alone leaves the document open-ended; "..." closes it.
    if (!data.is_collection() && !text.empty() && std::string_view("'\"!|>").find(text.front()) == std::string_view::npos) {
      text += "...\n";
    }
    return text;
  }

 private:
  // Counts how often each container occurs; a second sight does not descend again, so
  // data that holds itself is counted once per reference.
  void count(const Value& value) {
    const void* identity = value.identity();
    if (identity == nullptr) return;
    if (++occurrences_[identity] > 1) return;
    switch (value.kind()) {
      case Value::Kind::list:
        for (const Value& item : value.as_list()) count(item);
        break;
      case Value::Kind::map:
        for (const auto& entry : value.as_map()) count(entry.second);
        break;
      default: break;
    }
  }

  // The anchor for a container written now, null when it occurs once; true in `alias`
  // when it was written before.
  const yaml_char_t* anchor_for(const void* identity, bool& alias) {
    alias = false;
    if (occurrences_[identity] < 2) return nullptr;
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

  void binary(const Bytes& bytes) {
    emit_scalar(format_binary(bytes), YAML_TAG("binary"), false, false, YAML_LITERAL_SCALAR_STYLE);
  }

  void list(const Value& value) {
    if (!start(value, YAML_SEQUENCE_START_EVENT, nullptr)) return;
    for (const Value& item : value.as_list()) represent(item);
    end(YAML_SEQUENCE_END_EVENT);
  }

  void map(const Value& value) {
    if (!start(value, YAML_MAPPING_START_EVENT, nullptr)) return;
    std::vector<const Value*> keys;
    std::vector<const Value*> values;
    for (const auto& [key, item] : value.as_map()) {
      keys.push_back(&key);
      values.push_back(&item);
    }
    entries(keys, values);
    end(YAML_MAPPING_END_EVENT);
  }

  // A set is a map of its members to null, tagged as a set.
  void set(const Value& value) {
    if (!start(value, YAML_MAPPING_START_EVENT, YAML_TAG("set"))) return;
    std::vector<const Value*> members;
    for (const Value& member : value.as_set()) members.push_back(&member);
    const Value null;
    entries(members, std::vector<const Value*>(members.size(), &null));
    end(YAML_MAPPING_END_EVENT);
  }

  void entries(const std::vector<const Value*>& keys, const std::vector<const Value*>& values) {
    for (const std::size_t at : key_order(keys)) {
      represent(*keys[at]);
      represent(*values[at]);
    }
  }

  // Starts a container in block style, or writes an alias when it was written before;
  // false then, as its content is not written again.
  bool start(const Value& value, yaml_event_type_t type, const yaml_char_t* tag) {
    bool alias = false;
    const yaml_char_t* anchor = anchor_for(value.identity(), alias);
    yaml_event_t event;
    if (alias) {
      yaml_alias_event_initialize(&event, anchor);
    } else if (type == YAML_SEQUENCE_START_EVENT) {
      yaml_sequence_start_event_initialize(&event, anchor, tag, tag == nullptr, YAML_BLOCK_SEQUENCE_STYLE);
    } else {
      yaml_mapping_start_event_initialize(&event, anchor, tag, tag == nullptr, YAML_BLOCK_MAPPING_STYLE);
    }
    emitter_.emit(event);
    return !alias;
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

  Emitter emitter_;
  std::unordered_map<const void*, int> occurrences_;
  std::unordered_map<const void*, std::string> anchors_;
  int anchor_count_ = 0;
};

}  // namespace

std::string dump(const Value& data) { return Representer().run(data); }

void dump_file(const Value& data, TextFile& fp) { fp.write(dump(data)); }

}  // namespace utils::yaml
