#include "platform/filelock.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace platform {

bool LockFileAgainstWriters(FILE* file, int* error) {
  int fd = file ? fileno(file) : -1;
  if (fd < 0) {
    if (error)
      *error = EBADF;
    return false;
  }
  // An open-file-description lock belongs to this descriptor, not to the
  // process, so closing some other descriptor of the same file elsewhere in
  // the process does not drop it.
  struct flock lock;
  std::memset(&lock, 0, sizeof(lock));
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however long it grows
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (error)
      *error = errno;
    return false;
  }
  return true;
}

}  // namespace platform
