#include "select-server/folder_lock.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

using select_server::FolderBusy;
using select_server::FolderLock;

// Runs the test inside a fresh folder and goes back afterwards.
class InFreshFolder : public testing::Test {
 protected:
  InFreshFolder() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(folder_.path()); }
  ~InFreshFolder() override { std::filesystem::current_path(previous_); }

 private:
  test_support::TempDir folder_;
  std::filesystem::path previous_;
};

// flock belongs to an open file description, so a second holder in this very process
// meets the lock just as another copy of the tool would.
TEST_F(InFreshFolder, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
  std::optional<FolderLock> first(FolderLock::of_current_folder());
  ASSERT_TRUE(first->held());
  EXPECT_THROW(FolderLock::of_current_folder(), FolderBusy);
  first.reset();
  EXPECT_TRUE(FolderLock::of_current_folder().held());
}

}  // namespace
