#include "utils/config/text_file.hpp"

#include "utils/errors.hpp"
#include "utils/unicode.hpp"

#include <algorithm>

namespace utils {
namespace {

// Configuration files are mostly ASCII, which needs no closer look.
bool is_utf8(std::string_view bytes) {
  const auto first_other = std::find_if(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; });
  return first_other == bytes.end() || unicode::is_valid_utf8(bytes.substr(static_cast<std::size_t>(first_other - bytes.begin())));
}

}  // namespace

TextFile::TextFile(std::string name, std::string bytes) : name_(std::move(name)), bytes_(std::move(bytes)) {}

std::string TextFile::read() {
  const std::string_view rest = std::string_view(bytes_).substr(position_);
  if (!is_utf8(rest)) unicode::require_utf8(rest);
  position_ = bytes_.size();
  return translate_line_ends(rest);
}

void TextFile::write(std::string text) {
  if (!is_utf8(text)) throw Error("'utf-8' codec can't encode the text: it is not valid UTF-8");
  // A dumper's whole text usually comes in one piece; it is taken over without a copy.
  if (bytes_.empty()) {
    bytes_ = std::move(text);
  } else {
    bytes_ += text;
  }
  position_ = bytes_.size();
}

std::string translate_line_ends(std::string_view text) {
  if (text.find('\r') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace utils
