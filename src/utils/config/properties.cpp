/*
 * Turns "key=value" lines into an ordered map and back. Loading splits each line at its first "="
 * and gathers the pairs before it builds the map; dumping turns each key and value into text and
 * refuses what would not split the same way again. Types are not kept: a number or boolean that
 * was dumped comes back as text.
 */
#include "utils/config/properties.hpp"

#include "utils/config/yaml.hpp"
#include "utils/config/yaml_scalars.hpp"
#include "utils/errors.hpp"
#include "utils/unicode.hpp"
#include "utils/untrusted_text.hpp"

#include <unicode/utf8.h>

#include <unordered_map>

namespace utils {
namespace {

// White space at the ends of a value: Unicode's White_Space and the information
// separators U+001C to U+001F, which text tools strip along with it.
bool is_trimmed(char32_t c) { return (c >= 0x1C && c <= 0x1F) || unicode::is_white_space(c); }

// Trims whole code points, not bytes: each step decodes one from an end and moves the bound only
// after the character proves to be white space. An ill-formed sequence decodes as negative and
// stops the trimming, so its bytes stay in the value.
std::string_view trim(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  auto begin = int32_t{0};
  auto end = static_cast<int32_t>(text.size());
  while (begin < end) {
    int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(bytes, next, end, c);
    if (c < 0 || !is_trimmed(static_cast<char32_t>(c))) break;
    begin = next;
  }
  while (end > begin) {
    int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !is_trimmed(static_cast<char32_t>(c))) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string text_form(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::null: return "";
    case Value::Kind::boolean: return value.as_bool() ? "true" : "false";
    case Value::Kind::integer: return value.as_integer().to_string();
    case Value::Kind::floating: return yaml::shortest_float(value.as_float());
    case Value::Kind::text: return value.as_text();
    case Value::Kind::date: return yaml::format_date(value.as_date());
    case Value::Kind::timestamp: return yaml::format_timestamp(value.as_timestamp());
    case Value::Kind::bytes:
    case Value::Kind::list:
    case Value::Kind::map:
    case Value::Kind::set: return yaml::dump_flow(value);
  }
  return "";
}

bool holds_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Nothing is escaped in a properties file, so a key or value that the next load would
// split differently must not be written at all. The error shows its line ends escaped.
std::string property_line(const Value& key, const Value& value) {
  // The checks look at the text forms, so a list used as a key is refused as well when its flow
  // form holds "=".
  std::string key_text = text_form(key);
  std::string value_text = text_form(value);
  if (key_text.find('=') != std::string::npos) {
    throw Error("cannot write the property \"" + escape_untrusted(key_text) + "\": a key cannot hold \"=\"");
  }
  if (holds_line_break(key_text)) {
    throw Error("cannot write the property \"" + escape_untrusted(key_text) + "\": a key cannot hold a line break");
  }
  if (holds_line_break(value_text)) {
    throw Error("cannot write the property \"" + key_text + "\": its value \"" + escape_untrusted(value_text) +
                "\" holds a line break");
  }
  return key_text + "=" + value_text + "\n";
}

}  // namespace

Value ServerPropLoader::load(TextFile& fp) {
  const std::string text = fp.read();
  Map properties;
  // Maps each key to its index in `entries`. A repeated key overwrites the value there and keeps
  // its first place: a=1, b=2, a=3 loads as a=3, b=2.
  std::unordered_map<std::string, std::size_t> seen;
  std::vector<std::pair<std::string, std::string>> entries;
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    // Takes the line feed into the line; the last line may lack one. Each line thus holds at least
    // one character, which `front()` and `back()` need. `trim` later drops the line end from the
    // value, a carriage return included.
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line = std::string_view(text).substr(start, end - start);
    start = end;
    ++number;
    // Only a "#" as the very first character makes a comment. With a space before it the line is
    // split like any other, and a blank line fails for want of "=".
    if (line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
      throw Error("line " + std::to_string(number) + " does not split into key and value at \"=\": \"" +
                  std::string(line.substr(0, line.size() - (line.back() == '\n' ? 1 : 0))) + "\"");
    }
    std::string key(line.substr(0, equals));
    std::string value(trim(line.substr(equals + 1)));
    if (const auto it = seen.find(key); it != seen.end()) {
      entries[it->second].second = std::move(value);
    } else {
      // The key is copied into `seen` before the next line moves it away, and the current size is
      // the index the new entry is about to get.
      seen.emplace(key, entries.size());
      entries.emplace_back(std::move(key), std::move(value));
    }
  }
  // Every key is unique by now, and the pairs can be moved out because `entries` is not used
  // again.
  for (auto& [key, value] : entries) properties.append_new(Value(std::move(key)), Value(std::move(value)));
  return Value(std::move(properties));
}

void ServerPropLoader::dump(const Value& data, TextFile& fp) {
  // Follows the map's own order, so a loaded file keeps its order of keys; comment lines were
  // dropped by `load` and do not return.
  for (const auto& [key, value] : data.as_map()) fp.write(property_line(key, value));
}

}  // namespace utils
