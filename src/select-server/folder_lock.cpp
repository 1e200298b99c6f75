#include "select-server/folder_lock.hpp"

#include "utils/errors.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace select_server {

FolderLock FolderLock::of_current_folder() {
  // O_CLOEXEC: the installer child must not keep the folder locked after we end.
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder we may write into but not read still gets the download, as it always did.
  if (fd < 0) return FolderLock(-1);
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FolderLock(fd);
  const int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK) {
    throw FolderBusy(
        "another copy of the tool is downloading into this folder (it holds the folder's lock); "
        "wait until it has ended");
  }
  // File systems without locks (ENOLCK, EOPNOTSUPP, some network mounts) go on unlocked.
  return FolderLock(-1);
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

}  // namespace select_server
