#pragma once
// The default loader and dumper of the configuration-file updater: YAML 1.1 on
// libyaml's event API, with our own implicit-type resolver and representer.

#include "utils/config/text_file.hpp"
#include "utils/config/value.hpp"
#include "utils/errors.hpp"

#include <string>
#include <string_view>

namespace utils::yaml {

/// A malformed document, a second document, or a node of no standard type. The text
/// says what went wrong and where ("  in "<name>", line L, column C").
class YamlError : public Error {
 public:
  using Error::Error;
};

/// The deepest nesting of lists and maps that the loader reads and the dumper writes;
/// deeper data would exhaust the stack of the code that works on it.
constexpr std::size_t max_nesting = 1000;

/// Parses `text` as at most one YAML document into plain data; null when it holds no
/// document. `name` stands for the source in messages.
Value load(std::string_view text, std::string_view name = "<unicode string>");

/// Writes `data` as one YAML document: block style, keys sorted where they all compare,
/// indent 2, width 80, ASCII only, anchors "id001"... for containers that occur twice,
/// and "..." after a document that is one plain scalar. Data that `load` would refuse
/// (nested deeper than `max_nesting`, or a container inside itself) fails with YamlError.
std::string dump(const Value& data);

/// `data` on one line in YAML flow form ("[1, 2]", "{a: 1}", "!!set {a: null}"), with
/// the same tags, quoting and escapes as `dump` and no line end; fails as `dump` does.
std::string dump_flow(const Value& data);

/// The default loader: reads `fp` to its end and loads it.
Value load_file(TextFile& fp);

/// The default dumper: writes `dump(data)` into `fp`.
void dump_file(const Value& data, TextFile& fp);

}  // namespace utils::yaml
