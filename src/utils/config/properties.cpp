/*
 * Turns properties text into a map of text to text and writes such a map back as lines. Loading
 * splits the text into lines, cuts each at its first "=", and gathers the entries in a vector with
 * a hash index beside it, so that a repeated key is found without searching the map. Dumping sends
 * both key and value through text_form, which also accepts numbers, dates and other scalars.
 */
#include "utils/config/properties.hpp"

#include "utils/config/yaml_scalars.hpp"
#include "utils/errors.hpp"
#include "utils/unicode.hpp"

#include <unicode/utf8.h>

#include <unordered_map>

namespace utils {
namespace {

// White space at the ends of a value: Unicode's White_Space and the information
// separators U+001C to U+001F, which text tools strip along with it.
bool is_trimmed(char32_t c) { return (c >= 0x1C && c <= 0x1F) || unicode::is_white_space(c); }

// Steps over whole code points from both ends, as white space may take several bytes. A malformed
// sequence gives a negative code point and stops the trimming there.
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
    default:
      // Bytes, lists, maps and sets end up here. Entries dumped before the failing one have
      // already been written to the file object.
      throw Error(std::string("a property holds text, not a ") + Value::kind_name(value.kind()));
  }
}

}  // namespace

Value ServerPropLoader::load(TextFile& fp) {
  const std::string text = fp.read();
  Map properties;
  // Holds positions in entries rather than pointers, which would dangle when the vector grows.
  std::unordered_map<std::string, std::size_t> seen;
  std::vector<std::pair<std::string, std::string>> entries;
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    // The line keeps its "\n", so it has at least one character and front() is valid. A blank line
    // is therefore "\n", which holds no "=" and fails the load.
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line = std::string_view(text).substr(start, end - start);
    start = end;
    ++number;
    if (line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
      throw Error("line " + std::to_string(number) + " does not split into key and value at \"=\": \"" +
                  std::string(line.substr(0, line.size() - (line.back() == '\n' ? 1 : 0))) + "\"");
    }
    // The key is not trimmed: "a = b=c" gives the key "a " and the value "b=c".
    std::string key(line.substr(0, equals));
    std::string value(trim(line.substr(equals + 1)));
    if (const auto it = seen.find(key); it != seen.end()) {
      entries[it->second].second = std::move(value);
    } else {
      // The key is copied into the index before the next statement moves it away.
      seen.emplace(key, entries.size());
      entries.emplace_back(std::move(key), std::move(value));
    }
  }
  // The index has already made the keys distinct, so the map need not search for each one.
  for (auto& [key, value] : entries) properties.append_new(Value(std::move(key)), Value(std::move(value)));
  return Value(std::move(properties));
}

void ServerPropLoader::dump(const Value& data, TextFile& fp) {
  for (const auto& [key, value] : data.as_map()) fp.write(text_form(key) + "=" + text_form(value) + "\n");
}

}  // namespace utils
