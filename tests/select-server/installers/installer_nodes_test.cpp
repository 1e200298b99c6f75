/*
 * Checks both installer nodes with no server behind them: each has its name as description, is not
 * skipped, lists no versions and returns a callable action from download, even for empty text.
 */
#include "select-server/installers/forge.hpp"
#include "select-server/installers/neoforge.hpp"
#include "support/https_server.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

using select_server::Forge;
using select_server::NeoForge;
using select_server::SelectNode;
using select_server::installers::UnsafeVersion;

TEST(InstallerNodes, OfferNoVersionsAndHandOutActionsForAnyText) {
  select_server::Settings settings;
  // With nobody listening on this port, a request made ahead of the refusal would fail on the
  // connection and not end in UnsafeVersion.
  const std::string nobody_listens = "https://127.0.0.1:" + std::to_string(test_support::closed_port());
  settings.minecraft_mirror_base = settings.forge_maven_base = settings.neoforge_maven_base = nobody_listens;
  std::unique_ptr<SelectNode> nodes[] = {std::make_unique<Forge>(settings), std::make_unique<NeoForge>(settings)};
  const std::string names[] = {"Forge", "NeoForge"};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(nodes[i]->desc, names[i]);
    EXPECT_FALSE(nodes[i]->skip);
    EXPECT_TRUE(nodes[i]->get_version_list().empty());
    EXPECT_TRUE(nodes[i]->download(""));
    // The refusal belongs to the action: making it checks nothing, calling it fails
    // before anything is requested.
    const auto action = nodes[i]->download("../1.20.1");
    // Fatal on failure, since the next line calls the action.
    ASSERT_TRUE(action);
    EXPECT_THROW(action(), UnsafeVersion);
  }
}

}  // namespace
