// The per-user lock that marks the running helper, so that a second helper of
// the same user refuses to start.
#ifndef VESK_VERNOSTIN_SINGLEINSTANCELOCK_H_
#define VESK_VERNOSTIN_SINGLEINSTANCELOCK_H_

#include <memory>
#include <string>

#include "platform/instancelock.h"

namespace ostin {

class SingleInstanceLock {
 public:
  // The lock's name is "oveskPlugin" + |suffix| + the user name of the
  // process. Not held until Acquire.
  explicit SingleInstanceLock(const std::string& suffix);
  // Releases.
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // True when the lock is held by this object (at once when it already is).
  // Waits up to |timeout_ms| for another holder to let go (0: no wait, a
  // negative value: without limit). A lock that cannot be created or opened
  // counts as held elsewhere.
  bool Acquire(int timeout_ms);
  void Release();

  bool held() const { return lock_.held(); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  platform::InstanceLock lock_;
};

// A lock on |suffix| acquired without waiting, or null when another holder
// has it.
std::unique_ptr<SingleInstanceLock> TryAcquireSingleInstance(
    const std::string& suffix);

// The application's holder of its one lock.
class SingleInstanceHolder {
 public:
  SingleInstanceHolder();
  ~SingleInstanceHolder();
  SingleInstanceHolder(const SingleInstanceHolder&) = delete;
  SingleInstanceHolder& operator=(const SingleInstanceHolder&) = delete;

  // False when a lock is held already; else holds the result of
  // TryAcquireSingleInstance(|suffix|) and tells whether there is one.
  bool Take(const std::string& suffix);
  // Drops the held lock, if any.
  void Release();
  bool held() const { return lock_ != nullptr; }

 private:
  std::unique_ptr<SingleInstanceLock> lock_;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_SINGLEINSTANCELOCK_H_
