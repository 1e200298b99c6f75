#pragma once
// The menu loop: one walk down the tree by typed numbers, ending at a leaf's action.

#include "select-server/nodes.hpp"

namespace select_server {

/// A menu answer that is no whole number or selects no entry.
class MenuChoiceError : public utils::Error {
 public:
  using utils::Error::Error;
};

/// Walks from `root` to a leaf and returns its deferred download action: numbered lists
/// and the prompt at each inner node, nothing at a fixed link, the version screen at
/// any other leaf. Nothing here catches an error.
Action run_menu(SelectTree& root);

}  // namespace select_server
