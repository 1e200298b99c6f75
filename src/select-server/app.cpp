#include "select-server/app.hpp"

#include "select-server/folder_lock.hpp"
#include "select-server/github/line_writer.hpp"
#include "select-server/menu.hpp"
#include "select-server/tree.hpp"
#include "utils/console.hpp"
#include "utils/crash.hpp"
#include "utils/prompts.hpp"
#include "utils/utils.hpp"

namespace select_server {
namespace {

// The facilities of the version sources and installer nodes. JSON and the HTTPS client
// need nothing beyond what the helper library readies; the GitHub client's lines must
// get standard error before the colour layer starts.
void ready_own_facilities() { github::ready_line_writer(); }

// The lock spans the whole action: from the first byte written to the installer's end.
void run_with_folder_locked(const Action& action) {
  const FolderLock lock = FolderLock::of_current_folder();
  if (action() == Outcome::completed) utils::console::print_line("下载完成");
}

void run_once(const Settings& settings) {
  ready_own_facilities();
  utils::ready(settings.utils);
  utils::script_license();
  // The tree lives until the process ends: actions refer to their nodes.
  const std::unique_ptr<SelectTree> root = build_tree(settings);
  const Action action = run_menu(*root);
  if (utils::ask("自动下载?")) run_with_folder_locked(action);
  utils::exit_();
}

}  // namespace

int run(const Settings& settings) {
  return utils::run_guarded([&] { run_once(settings); });
}

}  // namespace select_server
