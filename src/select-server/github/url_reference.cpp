/*
 * Resolves a URI reference by splitting it and the base into components, choosing each target
 * component from one or the other, and joining the result again. `resolve_reference` drives this:
 * `split` feeds it, `merge` and `remove_dot_segments` settle the path, and `recompose` writes the
 * text. An absent component and an empty one are kept apart throughout, since they resolve and
 * print differently.
 */
#include "select-server/github/url_reference.hpp"

#include <optional>

namespace select_server::github {
namespace {

// The five components of a URI reference, split as RFC 3986 appendix B does.
struct Components {
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

Components split(std::string_view text) {
  Components parts;
  // The fragment goes first because it may itself hold a "?", and the query next because it may
  // hold ":" or "/".
  if (const auto fragment = text.find('#'); fragment != std::string_view::npos) {
    parts.fragment = std::string(text.substr(fragment + 1));
    text = text.substr(0, fragment);
  }
  if (const auto query = text.find('?'); query != std::string_view::npos) {
    parts.query = std::string(text.substr(query + 1));
    text = text.substr(0, query);
  }
  // The colon must come before any slash and not at the start: `a/b:c` and `:b` have no scheme.
  if (const auto colon = text.find_first_of(":/"); colon != std::string_view::npos && colon > 0 && text[colon] == ':') {
    parts.scheme = std::string(text.substr(0, colon));
    text.remove_prefix(colon + 1);
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    const auto path = text.find('/');
    parts.authority = std::string(text.substr(0, path));
    text = path == std::string_view::npos ? std::string_view() : text.substr(path);
  }
  parts.path = std::string(text);
  return parts;
}

// Drops the last segment of `output` and the "/" before it (section 5.2.4, step 2C).
void drop_last_segment(std::string& output) {
  const auto slash = output.rfind('/');
  output.erase(slash == std::string::npos ? 0 : slash);
}

// Section 5.2.4.
std::string remove_dot_segments(std::string_view input) {
  // For `/a/b/../c` the output grows to `/a/b`, the `/..` drops `/b`, and the last segment makes
  // it `/a/c`. Each turn shortens the input, so the loop ends.
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      drop_last_segment(output);
    } else if (input == "/..") {
      input = "/";
      drop_last_segment(output);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // The search starts at 1 so that a leading slash stays with its segment.
      const auto end = input.find('/', 1);
      output += input.substr(0, end);
      input = end == std::string_view::npos ? std::string_view() : input.substr(end);
    }
  }
  return output;
}

// Section 5.2.3.
std::string merge(const Components& base, std::string_view path) {
  if (base.authority && base.path.empty()) return "/" + std::string(path);
  // `/a/b` merged with `c` gives `/a/c`; a base path without a slash is replaced whole.
  const auto slash = base.path.rfind('/');
  return (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) + std::string(path);
}

// Section 5.3.
std::string recompose(const Components& parts) {
  std::string text;
  if (parts.scheme) text += *parts.scheme + ":";
  if (parts.authority) text += "//" + *parts.authority;
  text += parts.path;
  // Written whenever present, so an empty query keeps its "?": `a?` stays `a?`.
  if (parts.query) text += "?" + *parts.query;
  if (parts.fragment) text += "#" + *parts.fragment;
  return text;
}

}  // namespace

// Section 5.2.2, the strict variant: a reference with a scheme is taken as it is.
std::string resolve_reference(std::string_view base_text, std::string_view reference) {
  const Components base = split(base_text);
  Components relative = split(reference);
  Components target;
  // The base's fragment is never handed on, whichever branch follows.
  target.fragment = std::move(relative.fragment);
  if (relative.scheme) {
    target.scheme = std::move(relative.scheme);
    target.authority = std::move(relative.authority);
    target.path = remove_dot_segments(relative.path);
    target.query = std::move(relative.query);
    return recompose(target);
  }
  target.scheme = base.scheme;
  if (relative.authority) {
    target.authority = std::move(relative.authority);
    target.path = remove_dot_segments(relative.path);
    target.query = std::move(relative.query);
    return recompose(target);
  }
  target.authority = base.authority;
  // `?p=2` keeps the base path and replaces the query; an empty reference or a bare fragment keeps
  // both.
  if (relative.path.empty()) {
    target.path = base.path;
    target.query = relative.query ? std::move(relative.query) : base.query;
  } else {
    target.path = remove_dot_segments(relative.path.starts_with('/') ? relative.path : merge(base, relative.path));
    target.query = std::move(relative.query);
  }
  return recompose(target);
}

}  // namespace select_server::github
