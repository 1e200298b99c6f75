#pragma once
// The open text file that the updater hands to loaders and dumpers. It holds the file's
// bytes in memory: reading decodes them strictly as UTF-8 and turns "\r\n" and a lone
// "\r" into "\n" (a byte-order mark stays as the first character); writing appends the
// text unchanged.

#include <string>
#include <string_view>

namespace utils {

class TextFile {
 public:
  /// A file called `name` (for messages) holding `bytes`, positioned at its start.
  explicit TextFile(std::string name, std::string bytes = {});

  const std::string& name() const noexcept { return name_; }

  /// Everything from the position to the end, as text; the position moves to the end.
  /// Bytes that are not UTF-8 fail with DecodeError.
  std::string read();

  /// Writes `text` at the end; text that is not UTF-8 fails with utils::Error.
  void write(std::string text);

  /// How much text the writer is expected to write; writers may take room for it at
  /// once rather than grow step by step (each step copies what was written so far).
  void expect_size(std::size_t bytes) noexcept { expected_size_ = bytes; }
  std::size_t expected_size() const noexcept { return expected_size_; }

  /// Every byte the file holds.
  const std::string& bytes() const noexcept { return bytes_; }

 private:
  std::string name_;
  std::string bytes_;
  std::size_t position_ = 0;
  std::size_t expected_size_ = 0;
};

/// `text` with "\r\n" and lone "\r" turned into "\n".
std::string translate_line_ends(std::string_view text);

}  // namespace utils
