/*
 * Guards a name with an flock on a small file, keeping one open descriptor per object. Open makes
 * the folder, creates or reopens the file, and stores the descriptor once the file has passed its
 * checks; Lock then works on that descriptor and needs a successful Open first. Close drops
 * descriptor, lock and path together, and runs at the start of each Open and from the destructor.
 */
#include "platform/instancelock.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace platform {

namespace {

std::string SafeFileName(const std::string& name) {
  std::string safe = name;
  for (char& c : safe) {
    if (c == '/' || c == '\0') c = '_';
  }
  return safe;
}

}  // namespace

InstanceLock::~InstanceLock() { Close(); }

int InstanceLock::Open(const std::string& name, bool* existed) {
  Close();
  if (existed) *existed = false;
  std::string folder = LockFolder();
  if (folder.empty()) return ENOENT;
  int made = MakePrivateFolderPath(folder);
  if (made != 0) return made;
  std::string path = folder + "/" + SafeFileName(name) + ".lock";
  int fd = ::open(path.c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // O_EXCL makes creation atomic, so EEXIST shows the file was there first. The second open lacks
  // O_CREAT: a file removed in between gives ENOENT.
  if (fd < 0 && errno == EEXIST) {
    if (existed) *existed = true;
    fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return errno;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    return error;
  }
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return EPERM;
  }
  // The umask may have narrowed the mode; a file left wider by some other
  // hand is narrowed as well.
  if ((st.st_mode & 0777) != 0600) ::fchmod(fd, 0600);
  // Stored after every check, so a failed Open leaves the object closed.
  fd_ = fd;
  path_ = path;
  return 0;
}

int InstanceLock::Lock(int timeout_ms) {
  if (fd_ < 0) return EBADF;
  if (held_) return 0;
  if (timeout_ms < 0) {
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) return errno;
    }
    held_ = true;
    return 0;
  }
  // flock has no time-out of its own: poll without blocking until the time
  // is up.
  struct timespec start;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return 0;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return errno;
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative: from 1.9 s to 2.1 s gives 1000 - 800 = 200 ms.
    int64_t waited = (now.tv_sec - start.tv_sec) * 1000 +
                     (now.tv_nsec - start.tv_nsec) / 1000000;
    // Tested after the attempt, so a time-out of 0 still tries once.
    if (waited >= timeout_ms) return EWOULDBLOCK;
    struct timespec pause = {0, 10 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

void InstanceLock::Close() {
  if (fd_ < 0) return;
  // Closing the only descriptor of the open file lets go of the lock.
  ::close(fd_);
  fd_ = -1;
  held_ = false;
  path_.clear();
}

// Only builds the path; Open creates the folder.
std::string InstanceLock::LockFolder() {
  std::string root = UserDataRoot();
  if (root.empty()) return std::string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root + "/vesk/lock";
}

std::string InstanceLock::CurrentUserName() {
  uid_t uid = ::geteuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  // A user without an entry gives 0 with found left null, hence both tests.
  if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 &&
      found && found->pw_name && found->pw_name[0]) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

}  // namespace platform
