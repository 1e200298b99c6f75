#pragma once
// Owning wrappers of libyaml's parser, emitter and event, and the form of its marks in
// messages.

#include <yaml.h>

#include <string>
#include <string_view>

namespace utils::yaml {

class Event {
 public:
  Event() = default;
  ~Event() { reset(); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  yaml_event_t* get() noexcept { return &event_; }
  const yaml_event_t& operator*() const noexcept { return event_; }
  const yaml_event_t* operator->() const noexcept { return &event_; }
  /// Frees what the event holds, so the next parse can fill it.
  void reset() noexcept {
    if (filled_) yaml_event_delete(&event_);
    filled_ = false;
  }
  void mark_filled() noexcept { filled_ = true; }

 private:
  yaml_event_t event_{};
  bool filled_ = false;
};

/// A parser over text held by the caller for the parser's lifetime.
class Parser {
 public:
  Parser(std::string_view text, std::string name);
  ~Parser() { yaml_parser_delete(&parser_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  /// The next event; fails with YamlError on malformed input.
  void next(Event& event);
  const std::string& name() const noexcept { return name_; }

 private:
  [[noreturn]] void fail() const;

  yaml_parser_t parser_{};
  std::string name_;
  std::size_t skipped_bytes_ = 0;
};

/// An emitter writing into a string.
class Emitter {
 public:
  Emitter();
  ~Emitter() { yaml_emitter_delete(&emitter_); }
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  /// Takes room for `bytes` of output at once.
  void reserve(std::size_t bytes) { output_.reserve(bytes); }
  /// No folding of long lines, for output that must stay on one line.
  void set_unlimited_width() { yaml_emitter_set_width(&emitter_, -1); }
  /// Emits `event` (which the emitter takes over, even on failure).
  void emit(yaml_event_t& event);
  std::string take_output() { return std::move(output_); }

 private:
  static int write(void* self, unsigned char* buffer, size_t size);

  yaml_emitter_t emitter_{};
  std::string output_;
};

/// `  in "<name>", line L, column C` for a mark (lines and columns counted from 1).
std::string where(const std::string& name, const yaml_mark_t& mark);

/// The message form of the reference reader: context, its mark unless it is the
/// problem's, problem, problem's mark.
std::string marked_message(const std::string& name, const char* context, const yaml_mark_t* context_mark,
                           const std::string& problem, const yaml_mark_t* problem_mark);

}  // namespace utils::yaml
