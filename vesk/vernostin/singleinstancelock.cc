#include "vesk/vernostin/singleinstancelock.h"

#include <errno.h>

#include "vesk/base/logging.h"

namespace ostin {

namespace {

constexpr char kLockPrefix[] = "oveskPlugin";

}  // namespace

SingleInstanceLock::SingleInstanceLock(const std::string& suffix)
    : name_(kLockPrefix + suffix + platform::InstanceLock::CurrentUserName()) {}

SingleInstanceLock::~SingleInstanceLock() { Release(); }

bool SingleInstanceLock::Acquire(int timeout_ms) {
  if (lock_.held()) return true;
  bool existed = false;
  int error = lock_.Open(name_, &existed);
  if (error != 0) {
    // As with a named mutex: a lock that was found but cannot be opened
    // gets only the line below; a failure before anything was found is
    // unexpected and says so first.
    if (!existed) LOG(LS_ERROR) << "CreateMutex failed with unexpected error.";
    errno = error;
    LOG_ERRNO(LS_ERROR) << "Unable to create or open single-instance mutex named '" << name_
        << "'";
    return false;
  }
  // A mutex exists only while a process has it; the lock file stays on disk
  // after its holder ends. So the lock "exists" when another holder keeps it
  // now, which the first try without waiting tells, and only then is the
  // line logged and the rest of the time waited for.
  int locked = lock_.Lock(0);
  if (locked == EWOULDBLOCK) {
    LOG(LS_VERBOSE) << "Single instance mutex exists; name is " << name_;
    if (timeout_ms != 0) locked = lock_.Lock(timeout_ms);
  }
  // A mutex left by a holder that ended without releasing it is reported
  // as abandoned once and so counts as held elsewhere for that wait. The
  // system lets go of this lock when its holder's process ends, so the next
  // helper simply gets it: there is no abandoned state to report.
  if (locked == 0) return true;
  // Held elsewhere (or the wait failed): let go of the file again.
  lock_.Close();
  return false;
}

void SingleInstanceLock::Release() { lock_.Close(); }

std::unique_ptr<SingleInstanceLock> TryAcquireSingleInstance(
    const std::string& suffix) {
  auto lock = std::make_unique<SingleInstanceLock>(suffix);
  if (!lock->Acquire(0)) return nullptr;
  return lock;
}

SingleInstanceHolder::SingleInstanceHolder() = default;

SingleInstanceHolder::~SingleInstanceHolder() = default;

bool SingleInstanceHolder::Take(const std::string& suffix) {
  if (lock_) return false;
  lock_ = TryAcquireSingleInstance(suffix);
  return lock_ != nullptr;
}

void SingleInstanceHolder::Release() { lock_.reset(); }

}  // namespace ostin
