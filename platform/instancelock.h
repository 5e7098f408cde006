// A named lock per user that lives as long as the object holding it: an
// exclusive flock on a lock file in a private folder of the user's data root.
// The kernel lets go of it when the holder's process ends, so a crashed
// holder never leaves it taken.
#ifndef PLATFORM_INSTANCELOCK_H_
#define PLATFORM_INSTANCELOCK_H_

#include <string>

namespace platform {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();  // releases
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Opens the lock file of |name| ("<name>.lock" in LockFolder(), mode 0600,
  // created when missing; a "/" or NUL in |name| becomes "_", so a name
  // never leaves the folder). |*existed| tells whether the file was there
  // already, also when the open then fails: false means the failure came
  // before any file of that name was found. The file stays after its holder
  // ends, so its presence says nothing of a holder (Lock does). 0 or the
  // errno value of the failure (a file of another owner or not a regular
  // file gives EPERM).
  int Open(const std::string& name, bool* existed);
  // Takes the lock of the open file, waiting up to |timeout_ms| for another
  // holder (0: no wait; negative: without limit). 0 when taken, EWOULDBLOCK
  // when another holder kept it, EBADF when nothing is open, else errno.
  int Lock(int timeout_ms);
  // Lets go of the lock and closes the file (the file itself stays).
  void Close();

  bool is_open() const { return fd_ >= 0; }
  bool held() const { return held_; }
  const std::string& path() const { return path_; }

  // <UserDataRoot()>/vesk/lock, created 0700 (with the folders above it)
  // when missing. Empty when there is no user data root.
  static std::string LockFolder();
  // The name of the process's effective user (getpwuid(geteuid())); the
  // decimal uid when the user has no name.
  static std::string CurrentUserName();

 private:
  int fd_ = -1;
  bool held_ = false;
  std::string path_;
};

}  // namespace platform

#endif  // PLATFORM_INSTANCELOCK_H_
