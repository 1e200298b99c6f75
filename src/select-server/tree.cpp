/*
 * Assembles the menu from the bottom up: leaves first, then the inner nodes that take them over,
 * the root last. Ownership moves upward at each step, so a local is null once it has been passed
 * to `entries`, and a node must have its children before it is moved itself. The argument order of
 * `entries` is the order of the children in the menu.
 */
#include "select-server/tree.hpp"

#include "select-server/installers/forge.hpp"
#include "select-server/installers/neoforge.hpp"
#include "select-server/sources/cardboard.hpp"
#include "select-server/sources/leaf.hpp"
#include "select-server/sources/leaves.hpp"
#include "select-server/sources/mohist.hpp"
#include "select-server/sources/purpur.hpp"

#include <utility>

namespace select_server {
namespace {

// An initializer list would have to copy the `unique_ptr`s, which cannot be copied; the comma fold
// moves them in from left to right instead. A pointer to a source class converts only to the
// `SelectNode` alternative of `MenuEntry`, so the variant picks the right one.
template <class... Entries>
std::vector<MenuEntry> entries(Entries&&... children) {
  std::vector<MenuEntry> list;
  (list.emplace_back(std::forward<Entries>(children)), ...);
  return list;
}

std::unique_ptr<SelectNode> fixed_link(std::string desc, std::string url) {
  return std::make_unique<SkipSelectNode>(std::move(desc), std::move(url));
}

}  // namespace

std::unique_ptr<SelectTree> build_tree(const Settings& settings) {
  auto purpur = std::make_unique<Purpur>(settings);
  auto leaves = std::make_unique<Leaves>(settings);
  auto leaf = std::make_unique<Leaf>(settings);
  auto mohist = std::make_unique<Mohist>(settings);
  auto cardboard = std::make_unique<CardBoard>(settings);
  auto forge_installer = std::make_unique<Forge>(settings);
  auto neoforge_installer = std::make_unique<NeoForge>(settings);

  auto plugin1165 = std::make_unique<SelectTree>("MC 版本1.16.5+");
  plugin1165->children = entries(std::move(purpur), std::move(leaves), std::move(leaf));
  auto plugin1122 = fixed_link("MC 版本1.12.2", settings.plugin1122_url);
  auto panda = fixed_link("PVP服务器", settings.panda_url);
  auto sport = fixed_link("生存服务器", settings.sport_url);
  auto plugin188 = std::make_unique<SelectTree>("MC 版本1.8.8");
  plugin188->children = entries(std::move(panda), std::move(sport));
  auto plugin = std::make_unique<SelectTree>("插件服");
  plugin->children = entries(std::move(plugin1165), std::move(plugin1122), std::move(plugin188));

  auto forge1710 = fixed_link("MC 版本 1.7.10", settings.forge1710_url);
  auto forge1122 = fixed_link("MC 版本 1.12.2", settings.forge1122_url);
  auto forge = std::make_unique<SelectTree>("Forge混合");
  forge->children = entries(std::move(forge1710), std::move(forge1122), std::move(mohist));
  auto hybird = std::make_unique<SelectTree>("混合服(插件+MOD)");
  hybird->children = entries(std::move(forge), std::move(cardboard));

  auto mod = std::make_unique<SelectTree>("mod服");
  mod->children = entries(std::move(forge_installer), std::move(neoforge_installer),
                          fixed_link("Fabric(不要选择这个)", ""));

  // The text is empty because no parent lists the root.
  auto root = std::make_unique<SelectTree>("");
  root->children = entries(std::move(plugin), std::move(hybird), std::move(mod));
  return root;
}

}  // namespace select_server
