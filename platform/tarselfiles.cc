/*
 * Wraps the POSIX descriptor calls behind names that use backslashes. Both open functions go
 * through one helper, which converts the name, opens it, checks its type and hands out a blocking
 * descriptor. The caller passes that descriptor to the read, write and seek calls and must close
 * it; no state is kept between calls.
 */
#include "platform/tarselfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

TarselOpenResult TarselOpenResultOf(int errorA) {
  switch (errorA) {
    case ENOENT:
    case ENOTDIR:
      return TarselOpenResult::kNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return TarselOpenResult::kAccess;
    case EMFILE:
    case ENFILE:
      return TarselOpenResult::kHandle;
    default:
      return TarselOpenResult::kOther;
  }
}

// Opening never blocks on a FIFO or device; descriptors are switched back to
// blocking once open.
TarselOpenResult TarselOpen(const std::string& nameA, int flagsA,
                            bool regularOnlyA, int* fdA) {
  *fdA = -1;
  // With O_NONBLOCK, a write-only open of a FIFO that has no reader fails at once with ENXIO,
  // which maps to kOther.
  int fdL = ::open(TarselSystemPath(nameA).c_str(),
                   flagsA | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fdL < 0) return TarselOpenResultOf(errno);
  struct stat factsL;
  if (fstat(fdL, &factsL) != 0) {
    // Saved first, because close may overwrite errno.
    int errorL = errno;
    ::close(fdL);
    return TarselOpenResultOf(errorL);
  }
  // A directory opens successfully with O_RDONLY, so only this check rejects it; opened for
  // writing, it already fails above with EISDIR.
  if (regularOnlyA && !S_ISREG(factsL.st_mode)) {
    ::close(fdL);
    return TarselOpenResult::kAccess;
  }
  int statusL = fcntl(fdL, F_GETFL);
  if (statusL != -1) fcntl(fdL, F_SETFL, statusL & ~O_NONBLOCK);
  *fdA = fdL;
  return TarselOpenResult::kOpened;
}

}  // namespace

std::string TarselSystemPath(const std::string& nameA) {
  std::string pathL = nameA;
  std::replace(pathL.begin(), pathL.end(), '\\', '/');
  return pathL;
}

TarselOpenResult TarselOpenRead(const std::string& nameA, int* fdA) {
  return TarselOpen(nameA, O_RDONLY, true, fdA);
}

TarselOpenResult TarselOpenWrite(const std::string& nameA, bool truncateA,
                                 int* fdA) {
  return TarselOpen(nameA, O_WRONLY | O_CREAT | (truncateA ? O_TRUNC : 0),
                    false, fdA);
}

int64_t TarselRead(int fdA, void* bufA, int64_t sizeA) {
  int64_t doneL = 0;
  while (doneL < sizeA) {
    ssize_t gotL = ::read(fdA, static_cast<char*>(bufA) + doneL,
                          static_cast<size_t>(sizeA - doneL));
    if (gotL < 0) {
      if (errno == EINTR) continue;
      // An error after some bytes looks like an early end: 4096 bytes and then EIO return 4096.
      return doneL > 0 ? doneL : -1;
    }
    if (gotL == 0) break;
    doneL += gotL;
  }
  return doneL;
}

int64_t TarselWrite(int fdA, const void* bufA, int64_t sizeA, int* errorA) {
  int64_t doneL = 0;
  *errorA = 0;
  while (doneL < sizeA) {
    ssize_t putL = ::write(fdA, static_cast<const char*>(bufA) + doneL,
                           static_cast<size_t>(sizeA - doneL));
    if (putL < 0) {
      if (errno == EINTR) continue;
      *errorA = errno;
      break;
    }
    // A zero result sets no errno, so ENOSPC is filled in to give the short count a reason, and
    // leaving the loop avoids spinning.
    if (putL == 0) {
      *errorA = ENOSPC;
      break;
    }
    doneL += putL;
  }
  return doneL;
}

int64_t TarselSeek(int fdA, int64_t offsetA, int whenceA) {
  return ::lseek(fdA, static_cast<off_t>(offsetA), whenceA);
}

void TarselClose(int fdA) { ::close(fdA); }

bool TarselAccessible(const std::string& nameA, int modeA) {
  // The mask keeps the read, write and execute bits, since access rejects others with EINVAL.
  return ::access(TarselSystemPath(nameA).c_str(), modeA & 7) == 0;
}

}  // namespace platform
