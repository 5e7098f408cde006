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
  if (error == 0 && existed) {
    LOG(LS_VERBOSE) << "Single instance mutex exists; name is " << name_;
  }
  if (error != 0) {
    LOG(LS_ERROR) << "CreateMutex failed with unexpected error.";
    errno = error;
    LOG_ERRNO(LS_ERROR) << "Unable to create or open single-instance mutex named '" << name_
        << "'";
    return false;
  }
  if (lock_.Lock(timeout_ms) == 0) return true;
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
