/*
 * Wraps libyaml's C calls so that every failure surfaces as an exception: std::bad_alloc for lack
 * of memory, YamlError with a readable message for the rest. A caller pulls events by passing one
 * Event to Parser::next again and again, and fail turns the parser's error state into text through
 * marked_message and where. Writing runs the other way: emit feeds libyaml, which calls back into
 * write, and the text gathers in the Emitter's string.
 */
#include "utils/config/yaml_events.hpp"

#include "utils/config/yaml.hpp"

#include <cstdio>
#include <new>

namespace utils::yaml {

std::string where(const std::string& name, const yaml_mark_t& mark) {
  return "  in \"" + name + "\", line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
}

std::string marked_message(const std::string& name, const char* context, const yaml_mark_t* context_mark,
                           const std::string& problem, const yaml_mark_t* problem_mark) {
  std::string message;
  const auto add = [&](const std::string& line) {
    if (!message.empty()) message += '\n';
    message += line;
  };
  if (context != nullptr) add(context);
  // When both marks agree in line and column, only the one after the problem is printed.
  const bool same_place = problem_mark != nullptr && context_mark != nullptr &&
                          context_mark->line == problem_mark->line && context_mark->column == problem_mark->column;
  if (context_mark != nullptr && !same_place) add(where(name, *context_mark));
  add(problem);
  if (problem_mark != nullptr) add(where(name, *problem_mark));
  return message;
}

Parser::Parser(std::string_view text, std::string name) : name_(std::move(name)) {
  if (yaml_parser_initialize(&parser_) == 0) throw std::bad_alloc();
  // With the encoding fixed, libyaml would read a byte-order mark as a character of the
  // first line; it marks the encoding only, so the parser starts after it. Positions in
  // messages still count the bytes of the text as given.
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  if (text.starts_with(byte_order_mark)) {
    text.remove_prefix(byte_order_mark.size());
    skipped_bytes_ = byte_order_mark.size();
  }
  yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // The text is already UTF-8; libyaml must not guess another encoding from its first bytes.
  yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
}

void Parser::next(Event& event) {
  // The parse overwrites the struct without freeing it, so the old contents must go first. A
  // failed parse throws before mark_filled, which leaves nothing to delete.
  event.reset();
  if (yaml_parser_parse(&parser_, event.get()) == 0) fail();
  event.mark_filled();
}

void Parser::fail() const {
  if (parser_.error == YAML_MEMORY_ERROR) throw std::bad_alloc();
  const std::string problem = parser_.problem != nullptr ? parser_.problem : "unknown problem";
  // Reader errors come with a byte offset instead of a line and column. Offset 4 after a skipped
  // byte-order mark is reported as position 7.
  if (parser_.error == YAML_READER_ERROR) {
    char text[64];
    std::snprintf(text, sizeof text, "unacceptable character #x%04x: ", static_cast<unsigned>(parser_.problem_value));
    throw YamlError(text + problem + "\n  in \"" + name_ + "\", position " + std::to_string(parser_.problem_offset + skipped_bytes_));
  }
  throw YamlError(marked_message(name_, parser_.context, parser_.context != nullptr ? &parser_.context_mark : nullptr,
                                 problem, &parser_.problem_mark));
}

Emitter::Emitter() {
  if (yaml_emitter_initialize(&emitter_) == 0) throw std::bad_alloc();
  // libyaml keeps this pointer for its callbacks, so the Emitter must stay at one address.
  yaml_emitter_set_output(&emitter_, &Emitter::write, this);
  yaml_emitter_set_unicode(&emitter_, 0);
  yaml_emitter_set_indent(&emitter_, 2);
  yaml_emitter_set_width(&emitter_, 80);
  yaml_emitter_set_break(&emitter_, YAML_LN_BREAK);
}

int Emitter::write(void* self, unsigned char* buffer, size_t size) {
  static_cast<Emitter*>(self)->output_.append(reinterpret_cast<const char*>(buffer), size);
  // 1 tells libyaml that the write succeeded. It writes when it flushes its buffer, so the string
  // can lag behind the events emitted.
  return 1;
}

void Emitter::emit(yaml_event_t& event) {
  if (yaml_emitter_emit(&emitter_, &event) == 0) {
    if (emitter_.error == YAML_MEMORY_ERROR) throw std::bad_alloc();
    throw YamlError(std::string("cannot write YAML: ") + (emitter_.problem != nullptr ? emitter_.problem : "unknown problem"));
  }
}

}  // namespace utils::yaml
