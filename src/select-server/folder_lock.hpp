#pragma once
// An exclusive lock on the current folder while an action writes into it, so two copies
// of the tool never download into one `server.jar` or run each other's installer.

#include "utils/errors.hpp"

namespace select_server {

/// The current folder is locked by another process.
class FolderBusy : public utils::Error {
 public:
  using utils::Error::Error;
};

/// Holds `flock(LOCK_EX)` on a descriptor of the current folder itself, so no file is
/// made for it, until destroyed.
class FolderLock {
 public:
  /// Takes the lock without waiting; `FolderBusy` when another process holds it. Where
  /// the folder cannot be opened or its file system cannot lock, holds nothing.
  static FolderLock of_current_folder();

  ~FolderLock();
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  /// Whether the lock is held (false where the folder could not be locked at all).
  bool held() const noexcept { return fd_ >= 0; }

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace select_server
