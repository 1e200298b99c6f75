#include "select-server/menu.hpp"

#include "select-server/menu_number.hpp"
#include "utils/console.hpp"
#include "utils/input.hpp"
#include "utils/untrusted_text.hpp"

#include <string>

namespace select_server {
namespace {

constexpr std::string_view prompt = "\x1b[33m你的选择：\x1b[0m";

void print_entries(const SelectTree& tree) {
  std::size_t position = 1;
  for (const MenuEntry& child : tree.children) {
    utils::console::print_line("\x1b[92m" + std::to_string(position++) + "\x1b[0m," + desc_of(child));
  }
}

// The child that answer `line` picks: 1 to c from the front, 1 - c to 0 from the back.
MenuEntry& choose(SelectTree& tree, const std::string& line) {
  const std::optional<long long> number = parse_menu_number(line);
  if (!number) throw MenuChoiceError("invalid menu number: \"" + line + "\"");
  const auto count = static_cast<long long>(tree.children.size());
  if (*number >= 1 && *number <= count) return tree.children[static_cast<std::size_t>(*number - 1)];
  if (*number <= 0 && *number >= 1 - count) return tree.children[static_cast<std::size_t>(count + *number - 1)];
  // Named as typed: a number beyond the range of long long has been saturated.
  throw MenuChoiceError("no menu entry \"" + line + "\" (there are " + std::to_string(count) + ")");
}

Action version_screen(SelectNode& node) {
  // ESC c resets the terminal, ESC [3J erases the scroll-back: the run's only clearing.
  utils::console::write(utils::console::Stream::out, "\x1b" "c\x1b[3J");
  utils::console::print_line("\x1b[92m支持的版本(可能会加载一段时间）：\x1b[0m");
  for (const std::string& version : node.get_version_list()) {
    // Version names come from the source's server.
    utils::console::print_line("\x1b[96m" + utils::escape_untrusted(version) + "\x1b[0m");
  }
  const std::string version = utils::read_line(prompt);
  return node.download(version);
}

}  // namespace

Action run_menu(SelectTree& root) {
  // A pointer, because the walk moves to another node each round and a reference cannot be
  // rebound.
  SelectTree* current = &root;
  while (true) {
    print_entries(*current);
    MenuEntry& chosen = choose(*current, utils::read_line(prompt));
    if (auto* tree = std::get_if<std::unique_ptr<SelectTree>>(&chosen)) {
      current = tree->get();
      continue;
    }
    SelectNode& leaf = *std::get<std::unique_ptr<SelectNode>>(chosen);
    // This test must precede the version screen, which would otherwise ask for a version here too.
    if (auto* fixed = dynamic_cast<SkipSelectNode*>(&leaf)) return fixed->download();
    return version_screen(leaf);
  }
}

}  // namespace select_server
